// TDlgOpenPlugin: the modal "Connect devices" dialog. The user picks "Autodetect" or a device
// of Vel.INI's DeviceDisplayList, may tick simulation, chooses the programmer and presses the
// detect button, which runs the host's detection callback.
#pragma once

#include <functional>
#include <string>

#include <QDialog>

#include "vel/host/provider.h"
#include "vel/settings/translator.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QToolButton;
class QKeyEvent;

namespace vel::host {

class TDlgOpenPlugin : public QDialog, public DetectionDialog {
public:
    using DetectionCallback = std::function<void(TDlgOpenPlugin&)>;

    static constexpr int kClientWidth = 410;
    static constexpr int kHeightWithoutProgrammer = 394;
    static constexpr int kHeightWithProgrammer = 494;

    // owner: the component whose callback the dialog runs (the host component).
    explicit TDlgOpenPlugin(components::Component* owner, QWidget* parent = nullptr);
    ~TDlgOpenPlugin() override;

    void SetDetectionCallback(DetectionCallback callback, components::Component* owner);
    std::u16string GetSelectedIdentifier() const override;
    bool GetSimulation() const override;
    void SelectIdentifier(const std::u16string& identifier) override;
    void closeDetected() override;
    bool QuitRequested() const { return quit_; }
    bool busy() const { return busy_; }

    // Button handlers (also reached through the widgets' signals).
    void BitBtn1Click();
    void ToolButton1Click();
    void chkSimulation1Click();
    void SpeedButton1Click();

    // The dialog's own translator.
    const settings::TTranslator& translator() const { return translator_; }

    QToolButton* ToolButton1;
    QToolButton* ToolButton2;
    QLabel* Image1;
    QFrame* ImagePanel;
    QLabel* Label1;
    QComboBox* ComboBox1;
    QPushButton* BitBtn1;
    QCheckBox* chkSimulation1;
    QToolButton* SpeedButton1;
    QFrame* Panel2;
    QLabel* Label2;
    QComboBox* ComboBox2;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void loadPicture();
    void fillDevices();
    void setProgrammerChoice();
    void programmerChanged(int index);
    void setClientHeight(int height);

    settings::TTranslator translator_;
    DetectionCallback callback_;
    components::Component* owner_ = nullptr;
    bool busy_ = false;
    bool quit_ = false;
    bool programmerPanel_ = false;
};

}  // namespace vel::host
