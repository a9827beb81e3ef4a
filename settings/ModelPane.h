#pragma once

#include <QWidget>

class QComboBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QSlider;
class QToolButton;

namespace zanifa {

class SettingsModel;
class ToneLabel;
class ElidedLabel;
class SymbolLabel;
class Spinner;
class DiffText;
class MsBadge;
class Stepper;
class ModelListSheet;

// Where the program meets the model service: provider, address, key, model, a trial check, and
// the advanced temperature and timeout.
class ModelPane : public QWidget {
public:
    explicit ModelPane(SettingsModel* model, QWidget* parent = nullptr);

    void refresh();
    // The model footer: the recommended entry's note, capitalised, or the line about fast models.
    static QString modelFooter(const SettingsModel& model);
    // The key link's text for a key page address ("Get a key at " + host).
    static QString keyLinkText(const std::string& pageURL);
    bool keyRevealed() const { return reveal_; }
    ModelListSheet* sheet() const { return sheet_; }
    QLineEdit* keyEdit() const { return keyEdit_; }

protected:
    // The key is hidden again whenever the pane is left.
    void hideEvent(QHideEvent* event) override;

private:
    void rebuildMenu();
    void refreshCheck();

    SettingsModel* model_;
    bool reveal_ = false;
    QComboBox* provider_;
    QLineEdit* urlEdit_;
    ElidedLabel* urlText_;
    ToneLabel* urlProblem_;
    QWidget* keyRow_;
    SymbolLabel* keyIcon_;
    ToneLabel* keyState_;
    QLineEdit* keyEdit_;
    QToolButton* eye_;
    ToneLabel* footerLocal_;
    ToneLabel* footerLink_;
    QLineEdit* modelEdit_;
    QPushButton* choose_;
    QMenu* menu_;
    ToneLabel* modelFooter_;
    QLineEdit* checkEdit_;
    Spinner* spinner_;
    QPushButton* checkButton_;
    QWidget* resultRow_;
    ToneLabel* waiting_;
    QWidget* okRow_;
    DiffText* okDiff_;
    MsBadge* okBadge_;
    QWidget* failRow_;
    ToneLabel* failText_;
    ToneLabel* failDetail_;
    QWidget* advancedHeader_;
    QWidget* chevron_;
    QWidget* tempRow_;
    QWidget* timeoutRow_;
    QSlider* slider_;
    ToneLabel* tempValue_;
    ToneLabel* timeoutValue_;
    Stepper* timeoutStepper_;
    ModelListSheet* sheet_;
};

}  // namespace zanifa
