// The prompt service of the desktop program: boxes and choice lists are shown on the GUI
// thread; a worker that asks is blocked until the user has answered, the GUI thread never is.
#pragma once

#include <QObject>

#include "services/prompt.h"

// Closes every box a QtPromptService shows at the moment, each taking its escape answer (No,
// Cancel, or OK for a box with OK alone), so the worker that asked goes on: a terminating signal
// must not wait for a user. GUI thread only.
void CloseOpenPrompts();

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
