// SPDX-License-Identifier: Apache-2.0
/// @file
/// QORMetaClass: the class description of the component model.
///
/// Thread rule: descriptions are read from any thread; SetExtensionOf under om_guard.
#pragma once

#include "ENUMTypeOfClass.h"
#include "GUID.h"
#include "QORHostExport.h"

#include <memory>

/// The class description of the component model.
///
/// A description names a class, gives its kind, its base description and the
/// components it extends. Descriptions are created once per class by the
/// component model (vek::internal::fct_RetrieveMetaObject, Tie_InitMetaObject)
/// and live until the process ends; nobody frees one.
///
/// Layout is part of the binary contract: the identifier is the first field,
/// the class name the second, and the kind is one byte. The class has no
/// virtual operations.
class QOR_HOST_API QORMetaClass {
 public:
  /// Identifier of the class (for a tie: the identifier of its interface).
  const GUID* m_pIdentifier;
  /// Class name, NUL-terminated, owned by the description.
  const char* m_pClassName;
  /// Kind of class.
  ENUMTypeOfClass m_eTypeOfClass;

  /// @name The fields, read
  ///@{

  /// The identifier, the class name and the kind (the fields above). The
  /// identifier and the name are owned by the description: valid until the
  /// process ends.
  const GUID& GetIdentifier() const noexcept { return *m_pIdentifier; }
  const char* GetClassName() const noexcept { return m_pClassName; }
  ENUMTypeOfClass GetTypeOfClass() const noexcept { return m_eTypeOfClass; }
  ///@}

  /// The base description, or null for the root. Every description returned
  /// here is owned by the component model and valid until the process ends.
  QORMetaClass* GetBase() const noexcept;
  /// The name of the component this class extends, as given at creation
  /// ("QORNull" for none); owned by the description.
  const char* GetExtendedClassName() const noexcept;
  /// The framework name given at creation; owned by the description.
  const char* GetFrameworkName() const noexcept;
  /// The object size given at creation, in bytes.
  unsigned long long GetObjectSize() const noexcept;
  /// @name A tie's descriptions
  ///@{

  /// For a tie description: the interface and the implementation
  /// descriptions (null for other descriptions), owned by the component
  /// model and valid until the process ends.
  QORMetaClass* GetInterfaceMeta() const noexcept;
  QORMetaClass* GetImplementationMeta() const noexcept;
  ///@}

  /// Declares this class an extension of the component described by extended.
  /// A null argument is ignored. Safe to call more than once with one class.
  void SetExtensionOf(QORMetaClass* extended);
  /// @name Extensions
  ///@{

  /// Number of components this class extends and the i-th of them (i from 0;
  /// null outside, or while that component has no description yet), in the
  /// order declared (the extended class given at creation first). A
  /// description returned is owned by the component model and valid until
  /// the process ends.
  int GetExtensionCount() const noexcept;
  QORMetaClass* GetExtension(int i) const noexcept;
  ///@}

  /// Non-zero when this class or one of its bases is named name.
  int IsAKindOf(const char* name) const noexcept;

  struct Private;
  /// Created only by the component model.
  explicit QORMetaClass(Private* d) noexcept;
  QORMetaClass(const QORMetaClass&) = delete;
  QORMetaClass& operator=(const QORMetaClass&) = delete;
  ~QORMetaClass();

 private:
  std::unique_ptr<Private> d;
};
