// The prompt service of the desktop program: boxes and choice lists are shown on the GUI
// thread; a worker that asks is blocked until the user has answered, the GUI thread never is.
#pragma once

#include <QObject>

#include "services/prompt.h"

class QtPromptService : public QObject, public PromptService {
    Q_OBJECT
  public:
    // Create on the GUI thread.
    explicit QtPromptService(QObject* parent = nullptr);
    int MessageBox(const MessageBoxRequest& request) override;
    int Choose(const ChoiceRequest& request) override;

  private:
    void QueueOnGuiThread(PromptJob job);
    int ShowBox(const MessageBoxRequest& request);
    int ShowChoice(const ChoiceRequest& request);
};
