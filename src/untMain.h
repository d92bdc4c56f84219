#pragma once

#include "core/Settings.h"
#include "platform/DataProtection.h"
#include "platform/XmlDocument.h"

#include <QIcon>
#include <QWidget>
#include <array>
#include <cstdint>
#include <string>

class QAction;
class QLineEdit;
class QMenu;
class QPushButton;

namespace platform
{
class TCoolTrayIcon;
}

// Escapes a link for the "longUrl" query value: digits, Latin letters and "_" stay, a space becomes
// "+", every other byte (UTF-8 bytes included) becomes "%XX" with upper-case hex digits.
std::string EncodeQueryValue(std::string link);
// "%", the high and the low hex digit of the byte, and a terminating zero.
std::array<char, 4> PercentEscape(std::uint8_t value);

// The main window: the link strip, the account credentials, the service requests and the tray icon.
class TfrmMain : public QWidget
{
    Q_OBJECT
public:
    // Where the window finds the outside world; empty fields take the built-in defaults.
    struct Environment {
        std::string apiBaseAddress;   // build setting SNIPWELL_API_BASE
        std::string settingsFilePath; // pref.xml beside the executable
        platform::TDataProtection::Config protection;
    };

    // The window-menu command that opens the maker's site, and the standard ones we offer beside it.
    static constexpr std::uint32_t kMakerSiteCommand = 1025;
    static constexpr std::uint32_t SC_MINIMIZE = 0xF020;
    static constexpr std::uint32_t SC_CLOSE = 0xF060;

    explicit TfrmMain(Environment environment = {}, QWidget* parent = nullptr);
    ~TfrmMain() override;

    QLineEdit* edtShort;
    QPushButton* btnShort;
    QLineEdit* edtShorted;
    platform::TXMLDocument XMLDocument1;
    QPushButton* btnPaste;
    QPushButton* btnCopy;
    platform::TCoolTrayIcon* CoolTrayIcon1;
    QMenu* PopupMenu1;
    QAction* N1;
    QPushButton* Button1;

    void btnShortClick();
    void btnPasteClick();
    void btnCopyClick();
    void FormCreate();
    void CoolTrayIcon1Click();
    void N1Click();
    void Button1Click();
    // A window-menu command by its id; every id but the maker's site gets the standard handling.
    void WMSysCommand(std::uint32_t command);

    // One request to the service. Returns the short link and leaves it in `link`, or returns "" after
    // showing what went wrong (nothing is shown when the service reports success without a link).
    std::string ShortenUrl(std::string& link);

    void LoadSettings();
    void SaveSettings();

    // What an answer of the service says: the short link (ok), or the text to show. Throws where the
    // answer cannot be read (no number in status_code, content that is not a single text).
    struct TShortenAnswer {
        bool ok = false;
        std::string shortLink;
        std::string message;
    };
    static TShortenAnswer ReadAnswer(const platform::XmlNode& root);
    std::string SettingsFilePath() const { return FSettings.Path(); }

    QMenu* WindowMenu() const { return FWindowMenu; }
    const std::string& Login() const { return FLogin; }
    const std::string& ApiKey() const { return FApiKey; }
    const std::string& ApiBaseAddress() const { return FApiBaseAddress; }

    static std::string MakerSiteAddress();
    static std::string MakerSiteCaption();
    static std::string SampleShortLink();
    static QIcon ProgramIcon();

signals:
    // The window was closed; the program ends with it.
    void Closed();

protected:
    // Enter presses the focused button, as Space does.
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QAction* AddWindowCommand(const QString& caption, std::uint32_t command);

    std::string FLogin;
    std::string FApiKey;
    std::string FApiBaseAddress;
    core::SettingsFile FSettings;
    QMenu* FWindowMenu;
};
