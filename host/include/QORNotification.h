// QORNotification: an event a command sends to the subscribers of that
// notification (QORCommand::AddAnalyseNotificationCB). A notification belongs
// to the command that sends it.
#pragma once

#include "QORBaseUnknown.h"
#include "QORHostExport.h"

#include <memory>

class QOR_HOST_API QORNotification : public QORBaseUnknown {
 public:
  // name identifies the kind of event, e.g. "QORDlgChkBModifyNotification".
  explicit QORNotification(const char* name);
  ~QORNotification() override;
  const char* GetNotificationName() const noexcept;

 private:
  struct Private;
  std::unique_ptr<Private> d;
};
