// The class descriptions of the module's classes: what their objects answer
// to GetMetaObject, IsA and IsAKindOf, and what the registration and the ties
// hand the component model. Each is created on first use, once per process,
// under the component model's guard, and then read without it; the component
// model owns them and they live until the process ends. Any thread may ask.
#pragma once

class QORMetaClass;

namespace qorprt {

QORMetaClass* EditorMetaObject();      // "QORPrtPropertyEditor", kind 1
QORMetaClass* FactoryMetaObject();     // "QORPrtPropertyEditorFactory", kind 3
QORMetaClass* PageMetaObject();        // "QORPrtPropertyFrame", kind 1
QORMetaClass* EditorTieMetaObject();   // the QORIUserSettings tie, kind 6
QORMetaClass* FactoryTieMetaObject();  // the QORIPrtPropertyEditorFactory tie, kind 6

}  // namespace qorprt
