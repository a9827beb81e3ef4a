#pragma once

#include <QObject>
#include <QPointer>

namespace zanifa {

class SettingsModel;

// The application-wide key-down monitor of a hotkey recording: it sees every key press of the
// program's windows before any widget or shortcut does, hands it to the model's record() and
// consumes it. Installed for as long as it exists.
class RecordingMonitor : public QObject {
public:
    explicit RecordingMonitor(SettingsModel* model);
    ~RecordingMonitor() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<SettingsModel> model_;
};

}  // namespace zanifa
