#pragma once

#include <QAbstractNativeEventFilter>
#include <QPointer>

class QMenu;

// Keeps the tray icon's menu reachable while a modal dialog is open.
//
// A modal dialog blocks input to every other window of the program. Where the
// tray icon is a window of the program's own (the XEmbed tray of X11 desktops
// without a status-notifier host), that includes the icon: a right click on
// it did nothing while, say, a "Connection failed" message was up, and Quit
// could not be reached. This filter sees the click before it is dropped and
// opens the menu itself; a menu is a popup, which no modal dialog blocks.
// Elsewhere (Windows, status-notifier trays) the icon is not a window of the
// program and the filter never acts.
class ModalTrayMenu : public QAbstractNativeEventFilter
{
public:
    explicit ModalTrayMenu(QMenu* menu);
    ~ModalTrayMenu() override;
    ModalTrayMenu(const ModalTrayMenu&) = delete;
    ModalTrayMenu& operator=(const ModalTrayMenu&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    QPointer<QMenu> m_menu;
};
