// The class descriptions of the module's classes, each created on first use,
// once per process, under the component model's guard, and then read without
// it.
#pragma once

class QORMetaClass;

namespace qorprt {

QORMetaClass* EditorMetaObject();      // "QORPrtPropertyEditor", kind 1
QORMetaClass* FactoryMetaObject();     // "QORPrtPropertyEditorFactory", kind 3
QORMetaClass* PageMetaObject();        // "QORPrtPropertyFrame", kind 1
QORMetaClass* EditorTieMetaObject();   // the QORIUserSettings tie, kind 6
QORMetaClass* FactoryTieMetaObject();  // the QORIPrtPropertyEditorFactory tie, kind 6

}  // namespace qorprt
