# SPDX-License-Identifier: Apache-2.0
# The SDK test, run by CTest as `cmake -P`: installs the product into a
# temporary prefix, builds examples/sketch-settings out of the tree against
# that prefix alone (find_package(QORHost)), installs the example with no
# prefix given (it lands in that SDK's host folders), then has
# qor-module-check load it by name with the installed host library, build its
# page and save a value in a temporary store. Then a second module, written
# here from scratch with the SDK's tie and registration helpers, installs the
# same way, and the installed qor-options lists every page (a module that
# does not load is named) and sets, reads, resets and locks their options
# through --page.
#
# Variables: BUILD_DIR, SOURCE_DIR, WORK_DIR, CHECK_PROGRAM, GENERATOR,
# CXX_COMPILER, CXX_FLAGS, LINKER_FLAGS.
cmake_minimum_required(VERSION 3.25)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT code EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "failed (${code}): ${command}\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# The public headers alone: none of the host's services is installed.
foreach(file include/qor/QORDialog.h include/qor/qorhost/Version.h
             lib/cmake/QORHost/QORHostConfig.cmake
             lib/cmake/QORHost/QORHostConfigVersion.cmake lib/pkgconfig/qorhost.pc)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "the SDK lacks ${file}")
  endif()
endforeach()
file(GLOB services RELATIVE ${prefix}/include/qor/qorhost ${prefix}/include/qor/qorhost/*)
if(NOT services STREQUAL "Version.h")
  message(FATAL_ERROR "the host's services were installed with the public headers: ${services}")
endif()

# One version everywhere: the header's, the CMake package's, pkg-config's,
# and the library's file name and soname (its major version).
file(STRINGS ${prefix}/include/qor/qorhost/Version.h header_version
  REGEX "^#define QORHOST_VERSION_STRING ")
string(REGEX REPLACE ".*\"(.*)\".*" "\\1" header_version "${header_version}")
if(NOT header_version MATCHES "^([0-9]+)\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "qorhost/Version.h gives no version: '${header_version}'")
endif()
set(major ${CMAKE_MATCH_1})
set(PACKAGE_FIND_VERSION ${header_version})
include(${prefix}/lib/cmake/QORHost/QORHostConfigVersion.cmake)
if(NOT PACKAGE_VERSION STREQUAL header_version OR NOT PACKAGE_VERSION_EXACT)
  message(FATAL_ERROR "the CMake package is ${PACKAGE_VERSION}, the header ${header_version}")
endif()
set(pkg_config ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${prefix}/lib/pkgconfig
  PKG_CONFIG_LIBDIR=/nonexistent pkg-config)
run(${pkg_config} --modversion qorhost)
string(STRIP "${run_output}" pkg_version)
if(NOT pkg_version STREQUAL header_version)
  message(FATAL_ERROR "qorhost.pc is ${pkg_version}, the header ${header_version}")
endif()
# Plain paths: the prefix as installed, with no ".." in them.
cmake_path(SET plain_prefix NORMALIZE "${prefix}")
foreach(query "--cflags;-I${plain_prefix}/include/qor" "--libs;-L${plain_prefix}/lib -lQORHost"
              "--variable=moduledir;${plain_prefix}/lib/qor/modules"
              "--variable=resourcedir;${plain_prefix}/share/qor/resources")
  list(GET query 0 option)
  list(GET query 1 expected)
  run(${pkg_config} ${option} qorhost)
  string(STRIP "${run_output}" said)
  if(NOT said STREQUAL expected)
    message(FATAL_ERROR "pkg-config ${option} says '${said}', not '${expected}'")
  endif()
endforeach()
if(NOT EXISTS ${prefix}/lib/libQORHost.so.${major} OR
   NOT EXISTS ${prefix}/lib/libQORHost.so.${header_version})
  message(FATAL_ERROR "no libQORHost.so.${major} (soname) and .so.${header_version} installed")
endif()
run(objdump -p ${prefix}/lib/libQORHost.so.${header_version})
if(NOT run_output MATCHES "SONAME +libQORHost\\.so\\.${major}\n")
  message(FATAL_ERROR "the host library's soname is not libQORHost.so.${major}:\n${run_output}")
endif()

run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples/sketch-settings -B ${WORK_DIR}/build
  -G ${GENERATOR} -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
  "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_SHARED_LINKER_FLAGS=${LINKER_FLAGS}"
  -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
run(${CMAKE_COMMAND} --install ${WORK_DIR}/build)
foreach(file lib/qor/modules/libQORSketchSettings.so share/qor/resources/QORSketchSettingsFrame.qres)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "the example did not install ${file} into the host's folders")
  endif()
endforeach()

# The installed host library (LD_LIBRARY_PATH wins over the checker's
# RUNPATH) finds the module and its texts by itself: no module or resource
# path is set.
run(${CMAKE_COMMAND} -E env --unset=QOR_MODULE_PATH --unset=QOR_RESOURCE_PATH
  --unset=QOR_ADMIN_SETTINGS --unset=QOR_ADMIN_MODE
  LD_LIBRARY_PATH=${prefix}/lib QOR_USER_SETTINGS=${WORK_DIR}/settings.sqlite
  ${CHECK_PROGRAM} QORSketchSettings QORSketchSettingsEditor SketchSettingsframe
  SketchSettingsframe/SnapFrame/SnapToGrid Sketch SKT_Settings_Snap)
message(STATUS "${run_output}")
foreach(expected
    "module ${prefix}/lib/qor/modules/libQORSketchSettings.so"
    "text Snap new points to the grid"
    "stored SKT_Settings_Snap=1")
  string(FIND "${run_output}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "expected '${expected}' in:\n${run_output}")
  endif()
endforeach()

# A second module, written here from scratch as an author would with the
# SDK's helpers (QORTie, QOR_MODULE), built and installed the same way.
set(scratch ${WORK_DIR}/layer-settings)
file(WRITE ${scratch}/CMakeLists.txt [=[
cmake_minimum_required(VERSION 3.25)
project(QORLayerSettings LANGUAGES CXX)
find_package(QORHost 1.0 CONFIG REQUIRED)
qorhost_add_module(QORLayerSettings VERSION_SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/Layer.map
  SOURCES Layer.cpp RESOURCES QORLayerFrame.qres Layer.schema.json)
target_compile_options(QORLayerSettings PRIVATE -Wall -Wextra -Werror)
]=])
file(WRITE ${scratch}/Layer.map [=[
{ global: ORMIK_XUB2_INTERNAL_QORLayerSettings; CreateTIE*; local: *; };
]=])
file(WRITE ${scratch}/QORLayerFrame.qres [=[
LayerSettingsframe = Layers
HideFrame = Hidden layers
LockHide = Administrator lock of hidden layers
HideLayers = Hide the layers marked hidden
]=])
file(WRITE ${scratch}/Layer.schema.json [=[
{"format": 1, "repository": "Layer", "module": "QORLayerSettings", "editor": "QORLayerEditor",
 "page": "LayerSettingsframe", "resourceFile": "QORLayerFrame", "hostConstant": null,
 "notSetValue": -2,
 "keys": [{"key": "LAY_Hide", "button": "HideLayers", "kind": "on-off",
           "values": {"on": 1, "off": 0}, "loadRule": "equals-one", "shownWhenNotSet": "off",
           "reset": true, "needsHostConstant": false,
           "widgets": {"titleFrame": null, "headingLabel": null, "separator": null,
                       "optionFrame": "HideFrame", "lock": "LockHide"}}]}
]=])
file(WRITE ${scratch}/Layer.cpp [=[
#include "QORDlgAttachment.h"
#include "QORDlgCheckButton.h"
#include "QORDlgFrame.h"
#include "QORDlgLock.h"
#include "QOREditor.h"
#include "QOREditorFactory.h"
#include "QOREditorPage.h"
#include "QORModuleTable.h"
#include "QORSettingInfo.h"
#include "QORString.h"
#include "QORSysSettingRepository.h"
#include "QORTie.h"
#include "QORUnicodeString.h"
#include "vek_internal.h"

namespace {
const char* const kKey = "LAY_Hide";
QORSysSettingRepository* Layers() { return QORSysSettingRepository::GetRepository("Layer", 0); }
}  // namespace

class QORLayerFrame : public QORDlgFrame {
 public:
  explicit QORLayerFrame(QORDialog* parent) : QORDlgFrame(parent, QORString("LayerSettingsframe"), 0x80000) {}
  char* GetResourceFilename(int level) const override {
    static char name[] = "QORLayerFrame";
    return level <= 0 ? name : QORDialog::GetResourceFilename(level - 1);
  }
  void Build(QORSysSettingRepository* r) {
    QORSettingInfo info;
    if (r != nullptr) r->GetInfo(kKey, &info, 0);
    auto* frame = new QORDlgFrame(this, QORString("HideFrame"), 0x80000);
    auto* lock = new QORDlgLock(frame, QORString("LockHide"), info, 0);
    m_button = new QORDlgCheckButton(frame, QORString("HideLayers"), 0);
    lock->AddAssociatedDialog(m_button);
    frame->SetHorizontalAttachment(0, QORDlgTopOrLeftAndRightOrBottom, static_cast<QORDialog*>(lock),
                                   static_cast<QORDialog*>(m_button), static_cast<QORDialog*>(nullptr));
    SetHorizontalAttachment(0, QORDlgTopOrLeftAndRightOrBottom, static_cast<QORDialog*>(frame),
                            static_cast<QORDialog*>(nullptr));
    AddAnalyseNotificationCB(m_button, m_button->GetChkBModifyNotification(),
                             static_cast<QORCommandMethod>(&QORLayerFrame::OnChanged), nullptr);
  }
  void Load(QORSysSettingRepository* r) {
    int value = -2;
    if (r != nullptr) r->ReadAttr(kKey, &value, 1);
    m_button->SetState(value == 1 ? QORDlgChecked : QORDlgUnchecked, 1);
  }
  void OnChanged(QORCommand*, QORNotification*, void*) {
    QORSysSettingRepository* r = Layers();
    if (r == nullptr) return;
    int value = m_button->GetState() == QORDlgChecked ? 1 : 0;
    r->WriteAttr(kKey, &value, 1);
    r->Release();
  }

 private:
  QORDlgCheckButton* m_button = nullptr;
};

QORMetaClass* Describe(const char* name, ENUMTypeOfClass kind, QORMetaClass* base, const char* extended,
                       unsigned long long size) {
  const vek::internal::om_guard guard;
  QORMetaClass* meta = vek::internal::fct_RetrieveMetaObject(name, kind, base, extended, "LayerUI", size);
  if (kind == QORTypeOfClass_CodeExtension && meta != nullptr) {
    meta->SetExtensionOf(vek::internal::fct_FindMetaObject("QOREditorManager2"));
  }
  return meta;
}

class QORLayerEditor : public QOREditor {
 public:
  QORLayerEditor() : m_repository(Layers()) {}
  ~QORLayerEditor() override {
    if (m_repository != nullptr) m_repository->Release();
  }
  static QORMetaClass* MetaObject() {
    return Describe("QORLayerEditor", QORTypeOfClass_Implementation, QOREditor::MetaObject(), "QORNull",
                    sizeof(QORLayerEditor));
  }
  QORMetaClass* GetMetaObject() const override { return MetaObject(); }
  const char* IsA() const override { return MetaObject()->GetClassName(); }
  int IsAKindOf(const char* name) const override { return MetaObject()->IsAKindOf(name); }
  void BuildEditor(QOREditorPage* page) override {
    m_page = new QORLayerFrame(page);
    m_page->Build(m_repository);
  }
  void SetUserSettingsValue(QORSettingRepository*) override { m_page->Load(m_repository); }
  void ResetUserSettingsValue() override {
    char* keys[] = {const_cast<char*>(kKey)};
    if (m_repository != nullptr) m_repository->ResetToAdminValues(keys, 1);
  }
  void CommitModification(QORSettingRepository*) override {
    if (m_repository != nullptr) m_repository->SaveRepository(nullptr);
  }
  void CancelModification(QORSettingRepository*) override {
    if (m_repository != nullptr) m_repository->Rollback();
  }

 private:
  QORSysSettingRepository* m_repository;
  QORLayerFrame* m_page = nullptr;
};

class QORLayerEditorFactory : public QOREditorFactory {
 public:
  static QORBaseUnknown* Create() { return new QORLayerEditorFactory; }
  static QORMetaClass* MetaObject() {
    return Describe("QORLayerEditorFactory", QORTypeOfClass_CodeExtension, QORBaseUnknown::MetaObject(),
                    "QOREditorManager", sizeof(QORLayerEditorFactory));
  }
  QORMetaClass* GetMetaObject() const override { return MetaObject(); }
  const char* IsA() const override { return MetaObject()->GetClassName(); }
  int IsAKindOf(const char* name) const override { return MetaObject()->IsAKindOf(name); }
  virtual bool HandlesEditor(const QORUnicodeString& name) { return QORUnicodeString("QORLayerEditor") == name; }
  virtual QORBaseUnknown* CreateEditor(const QORUnicodeString& name) {
    auto* editor = new QORLayerEditor;
    if (editor == nullptr) return nullptr;
    QORBaseUnknown* answer = editor->QueryInterface(static_cast<const char*>(name));
    editor->Release();
    return answer;
  }
};

QOR_TIE_CREATION_FUNCTION(QORIUserSettings, QORLayerEditor)
QOR_TIE_CREATION_FUNCTION(QORIPrtPropertyEditorFactory, QORLayerEditorFactory)
QOR_MODULE(QORLayerSettings, QOR_MODULE_TIE(QORIUserSettings, QORLayerEditor),
           QOR_MODULE_TIE(QORIPrtPropertyEditorFactory, QORLayerEditorFactory))
]=])
run(${CMAKE_COMMAND} -S ${scratch} -B ${scratch}/build -G ${GENERATOR}
  -DCMAKE_CXX_COMPILER=${CXX_COMPILER} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
  "-DCMAKE_SHARED_LINKER_FLAGS=${LINKER_FLAGS}" -DCMAKE_INSTALL_PREFIX=${WORK_DIR}/not-the-host
  -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
run(${CMAKE_COMMAND} --build ${scratch}/build)
run(${CMAKE_COMMAND} --install ${scratch}/build)
if(EXISTS ${WORK_DIR}/not-the-host)
  message(FATAL_ERROR "the module was installed under CMAKE_INSTALL_PREFIX, not the host's folders")
endif()
# A module that does not load, beside the others.
file(WRITE ${prefix}/lib/qor/modules/libQORBroken.so "not a shared library")

# The installed program, as a person runs it: no module or resource path.
set(options ${CMAKE_COMMAND} -E env --unset=QOR_MODULE_PATH --unset=QOR_RESOURCE_PATH
  --unset=QOR_ADMIN_MODE QOR_USER_SETTINGS=${WORK_DIR}/user.sqlite
  QOR_ADMIN_SETTINGS=${WORK_DIR}/admin.sqlite ${prefix}/bin/qor-options)
function(expect what)
  # OUT and ERR: regular expressions; SHOWS: lines the output holds as they are.
  cmake_parse_arguments(E "" "CODE" "ARGS;OUT;ERR;SHOWS" ${ARGN})
  execute_process(COMMAND ${options} ${E_ARGS} RESULT_VARIABLE code OUTPUT_VARIABLE out
    ERROR_VARIABLE err)
  if(NOT E_CODE)
    set(E_CODE 0)
  endif()
  if(NOT code EQUAL E_CODE)
    message(FATAL_ERROR "${what}: qor-options ${E_ARGS} exited ${code}, not ${E_CODE}:\n${out}\n${err}")
  endif()
  foreach(stream OUT ERR)
    string(TOLOWER ${stream} name)
    foreach(pattern IN LISTS E_${stream})
      if(NOT "${${name}}" MATCHES "${pattern}")
        message(FATAL_ERROR "${what}: qor-options ${E_ARGS}: no '${pattern}' in its standard ${name}:\n${${name}}")
      endif()
    endforeach()
  endforeach()
  foreach(line IN LISTS E_SHOWS)
    string(FIND "${out}" "${line}\n" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${what}: qor-options ${E_ARGS}: no line '${line}' in:\n${out}")
    endif()
  endforeach()
endfunction()

cmake_path(SET plain_prefix NORMALIZE "${prefix}")
expect("every installed page, Part first, the broken module named" ARGS pages
  OUT "^PAGE +REPOSITORY +MODULE +SCHEMA\n"
      "\nPart +Part +QORPartDesignSettings +${plain_prefix}/share/qor/resources/Part.schema.json\nLayer +Layer +QORLayerSettings +[^\n]+\nSketch +Sketch +QORSketchSettings +${plain_prefix}/share/qor/resources/Sketch.schema.json\n$"
  ERR "^qor-options: cannot load module [^\n]*libQORBroken.so: [^\n]+\n$")
expect("the example's page, shown" ARGS --page Sketch show
  SHOWS "Sketcher" "[open]   [x] Show the grid in the sketch plane"
        "[open]   [ ] Snap new points to the grid")
expect("set as a user" ARGS set -q --page Sketch SnapToGrid=on)
expect("read back" ARGS --page Sketch get SnapToGrid OUT "^on\n$")
expect("the user's value" ARGS --page Sketch list OUT "SKT_Settings_Snap +1 +user +on +open")
expect("reset" ARGS --page Sketch reset SnapToGrid)
expect("reset, read back" ARGS --page Sketch get SnapToGrid OUT "^off\n$")
expect("locked by the administrator" ARGS --admin --page Layer set LAY_Hide=1 --lock
  OUT "LAY_Hide +1 +locked")
expect("the lock holds" ARGS --page Layer set HideLayers=off CODE 1
  ERR "cannot change HideLayers \\(LAY_Hide\\): it is locked by the administrator")
expect("the scratch page shows the lock" ARGS --page Layer show
  SHOWS "Layers" "[locked] [x] Hide the layers marked hidden")
expect("Part still works" ARGS get DisplayTR OUT "^off\n$")
file(REMOVE_RECURSE ${WORK_DIR})
