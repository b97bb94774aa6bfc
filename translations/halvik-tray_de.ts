<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>ConnectDialog</name>
    <message>
        <source>Add Workspace</source>
        <translation>Workspace hinzufügen</translation>
    </message>
    <message>
        <source>Halvik Connect</source>
        <translation>Halvik Connect</translation>
    </message>
    <message>
        <source>Workspace</source>
        <translation>Workspace</translation>
    </message>
    <message>
        <source>TextLabel</source>
        <translation>Textfeld</translation>
    </message>
    <message>
        <source>PushButton</source>
        <translation>Schaltfläche</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Ja</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Nein</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Already connected</source>
        <translation>Bereits verbunden</translation>
    </message>
    <message>
        <source>This workspace is already connected.</source>
        <translation>Dieser Workspace ist bereits verbunden.</translation>
    </message>
    <message>
        <source>Robot Connection</source>
        <translation>Roboterverbindung</translation>
    </message>
    <message>
        <source>The robot you&apos;re attempting to connect is already connected. Please disconnect it first, or use the Admin Console&apos;s &apos;Robots&apos; screen to remotely force a disconnection before trying again.</source>
        <translation>Der Roboter, den Sie verbinden möchten, ist bereits verbunden. Trennen Sie ihn zuerst, oder erzwingen Sie die Trennung aus der Ferne über die Seite „Roboter“ der Admin-Konsole, und versuchen Sie es dann erneut.</translation>
    </message>
    <message>
        <source>Connection failed</source>
        <translation>Verbindung fehlgeschlagen</translation>
    </message>
    <message>
        <source>Please check your credentials and try again.</source>
        <translation>Bitte prüfen Sie Ihre Anmeldedaten und versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>The robot runner could not be started. Please check that it is installed.</source>
        <translation>Der Roboter-Runner konnte nicht gestartet werden. Bitte prüfen Sie, ob er installiert ist.</translation>
    </message>
    <message>
        <source>The robot runner stopped before the sign-in completed.</source>
        <translation>Der Roboter-Runner wurde beendet, bevor die Anmeldung abgeschlossen war.</translation>
    </message>
    <message>
        <source>Sign In</source>
        <translation>Anmelden</translation>
    </message>
    <message>
        <source>Lock Mode</source>
        <translation>Sperrmodus</translation>
    </message>
    <message>
        <source>The robot has to be restarted in order to enable lock mode. Do you want to restart now?</source>
        <translation>Der Roboter muss neu gestartet werden, um den Sperrmodus einzuschalten. Möchten Sie ihn jetzt neu starten?</translation>
    </message>
    <message>
        <source>The robot has to be restarted in order to disable lock mode. Do you want to restart now?</source>
        <translation>Der Roboter muss neu gestartet werden, um den Sperrmodus auszuschalten. Möchten Sie ihn jetzt neu starten?</translation>
    </message>
    <message>
        <source>%1 new messages</source>
        <translation>%1 neue Meldungen</translation>
    </message>
    <message>
        <source>Not Found</source>
        <translation>Nicht gefunden</translation>
    </message>
    <message>
        <source>Cannot find &quot;%1&quot;.</source>
        <translation>„%1“ wurde nicht gefunden.</translation>
    </message>
    <message>
        <source>Enter your workspace</source>
        <translation>Workspace eingeben</translation>
    </message>
    <message>
        <source>your_workspace.</source>
        <translation>ihr_workspace.</translation>
    </message>
    <message>
        <source>Enter your email</source>
        <translation>E-Mail-Adresse eingeben</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>Benutzername</translation>
    </message>
    <message>
        <source>Enter your password</source>
        <translation>Passwort eingeben</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Passwort</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Suchen</translation>
    </message>
    <message>
        <source>Word match</source>
        <translation>Ganzes Wort</translation>
    </message>
    <message>
        <source>Case sensitive</source>
        <translation>Groß-/Kleinschreibung beachten</translation>
    </message>
    <message>
        <source>Clear Logs</source>
        <translation>Protokoll leeren</translation>
    </message>
    <message>
        <source>There are no robots connected.</source>
        <translation>Es sind keine Roboter verbunden.</translation>
    </message>
    <message>
        <source>This robot is currently offline.
Please connect it or select another one.</source>
        <translation>Dieser Roboter ist zurzeit offline.
Bitte verbinden Sie ihn oder wählen Sie einen anderen.</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Verbinden</translation>
    </message>
    <message>
        <source>Send crash dump report</source>
        <translation>Absturzbericht senden</translation>
    </message>
    <message>
        <source>Help us resolve issues when robot crashes</source>
        <translation>Helfen Sie uns, Probleme bei Roboterabstürzen zu beheben</translation>
    </message>
    <message>
        <source>Do not attach to designer</source>
        <translation>Nicht mit dem Designer verbinden</translation>
    </message>
    <message>
        <source>You won&apos;t see the debug messages and the node colorings in the Flow Designer but robot speed will not be throttled</source>
        <translation>Sie sehen im Flow Designer keine Debug-Meldungen und keine Knotenfärbung, dafür wird der Roboter nicht gebremst</translation>
    </message>
    <message>
        <source>WS</source>
        <translation>WS</translation>
    </message>
    <message>
        <source>Sign Out</source>
        <translation>Abmelden</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Entfernen</translation>
    </message>
    <message>
        <source>ROBOTS</source>
        <translation>ROBOTER</translation>
    </message>
    <message>
        <source>Remove Workspace</source>
        <translation>Workspace entfernen</translation>
    </message>
    <message>
        <source>Workspace credentials and vault secrets will be removed from your machine. Do you want to continue?</source>
        <translation>Die Anmeldedaten und Tresor-Geheimnisse des Workspace werden von diesem Rechner entfernt. Möchten Sie fortfahren?</translation>
    </message>
    <message>
        <source>Could not save your changes</source>
        <translation>Ihre Änderungen konnten nicht gespeichert werden</translation>
    </message>
    <message>
        <source>The credentials file %1 could not be written: %2.

Your change is kept in this window and saved again with your next change.</source>
        <translation>Die Anmeldedatei %1 konnte nicht geschrieben werden: %2.

Ihre Änderung bleibt in diesem Fenster erhalten und wird mit Ihrer nächsten Änderung erneut gespeichert.</translation>
    </message>
    <message>
        <source>Enter your workspace&apos;s address, such as your_workspace.%1</source>
        <translation>Geben Sie die Adresse Ihres Workspace ein, etwa your_workspace.%1</translation>
    </message>
    <message>
        <source>Enter the e-mail address you sign in with.</source>
        <translation>Geben Sie die E-Mail-Adresse ein, mit der Sie sich anmelden.</translation>
    </message>
    <message numerus="yes">
        <source>The password has at least %n characters.</source>
        <translation>
            <numerusform>Das Passwort hat mindestens %n Zeichen.</numerusform>
            <numerusform>Das Passwort hat mindestens %n Zeichen.</numerusform>
        </translation>
    </message>
    <message>
        <source>The robot runner sent a reply too long to read (over %1), such as a list of too many robots. The sign-in was stopped.</source>
        <translation>Der Roboter-Runner hat eine zu lange Antwort gesendet (über %1), etwa eine Liste mit zu vielen Robotern. Die Anmeldung wurde abgebrochen.</translation>
    </message>
    <message>
        <source>The robot could not be locked: %1 could not be written (%2).</source>
        <translation>Der Roboter konnte nicht gesperrt werden: %1 konnte nicht geschrieben werden (%2).</translation>
    </message>
    <message>
        <source>The robot could not be unlocked: %1 could not be removed (%2).</source>
        <translation>Der Roboter konnte nicht entsperrt werden: %1 konnte nicht entfernt werden (%2).</translation>
    </message>
    <message>
        <source>Loading your workspaces…</source>
        <translation>Ihre Workspaces werden geladen…</translation>
    </message>
    <message>
        <source>Robots</source>
        <translation>Roboter</translation>
    </message>
    <message>
        <source>Workspaces</source>
        <translation>Workspace-Liste</translation>
    </message>
    <message>
        <source>connected</source>
        <translation>verbunden</translation>
    </message>
    <message>
        <source>offline</source>
        <translation>offline</translation>
    </message>
    <message>
        <source>Signed in to %1</source>
        <translation>Bei %1 angemeldet</translation>
    </message>
    <message>
        <source>Sign-in failed</source>
        <translation>Anmeldung fehlgeschlagen</translation>
    </message>
    <message>
        <source>%1 connected</source>
        <translation>%1 verbunden</translation>
    </message>
    <message>
        <source>%1 lost its connection</source>
        <translation>%1 hat die Verbindung verloren</translation>
    </message>
    <message>
        <source>Resize from the top left corner</source>
        <translation>Größe an der oberen linken Ecke ändern</translation>
    </message>
    <message>
        <source>Resize from the top edge</source>
        <translation>Größe am oberen Rand ändern</translation>
    </message>
    <message>
        <source>Resize from the top right corner</source>
        <translation>Größe an der oberen rechten Ecke ändern</translation>
    </message>
    <message>
        <source>Resize from the left edge</source>
        <translation>Größe am linken Rand ändern</translation>
    </message>
    <message>
        <source>Resize from the right edge</source>
        <translation>Größe am rechten Rand ändern</translation>
    </message>
    <message>
        <source>Resize from the bottom left corner</source>
        <translation>Größe an der unteren linken Ecke ändern</translation>
    </message>
    <message>
        <source>Resize from the bottom edge</source>
        <translation>Größe am unteren Rand ändern</translation>
    </message>
    <message>
        <source>Resize from the bottom right corner</source>
        <translation>Größe an der unteren rechten Ecke ändern</translation>
    </message>
    <message>
        <source>Log of %1</source>
        <translation>Protokoll von %1</translation>
    </message>
    <message>
        <source>Log</source>
        <translation>Protokoll</translation>
    </message>
    <message>
        <source>Workspace added</source>
        <translation>Workspace hinzugefügt</translation>
    </message>
    <message>
        <source>New workspace</source>
        <translation>Neuer Workspace</translation>
    </message>
    <message>
        <source>No robots listed yet</source>
        <translation>Noch keine Roboter aufgelistet</translation>
    </message>
    <message>
        <source>Workspace removed</source>
        <translation>Workspace entfernt</translation>
    </message>
    <message>
        <source>Reconnecting</source>
        <translation>Verbindung wird wiederhergestellt</translation>
    </message>
    <message>
        <source>Reconnecting; next attempt at %1</source>
        <translation>Verbindung wird wiederhergestellt; nächster Versuch um %1</translation>
    </message>
    <message>
        <source>reconnecting</source>
        <translation>verbindet neu</translation>
    </message>
    <message>
        <source>Saving your changes before quitting…</source>
        <translation>Ihre Änderungen werden vor dem Beenden gespeichert…</translation>
    </message>
</context>
<context>
    <name>CredentialStore</name>
    <message>
        <source>another copy of the program keeps it locked</source>
        <translation>eine andere Kopie des Programms hält sie gesperrt</translation>
    </message>
    <message>
        <source>it cannot be read: %1</source>
        <translation>sie kann nicht gelesen werden: %1</translation>
    </message>
    <message>
        <source>it is not valid YAML (%1); it was left as it is</source>
        <translation>sie ist kein gültiges YAML (%1); sie wurde unverändert gelassen</translation>
    </message>
    <message>
        <source>another program kept changing it</source>
        <translation>ein anderes Programm hat sie fortwährend geändert</translation>
    </message>
    <message>
        <source>the changed file would not read back the same; it was left as it is</source>
        <translation>die geänderte Datei ließ sich nicht unverändert zurücklesen; sie wurde unverändert gelassen</translation>
    </message>
    <message>
        <source>it is not a regular file</source>
        <translation>sie ist keine gewöhnliche Datei</translation>
    </message>
    <message>
        <source>it is nested too deeply for this program to read; it was left as it is</source>
        <translation>sie ist zu tief verschachtelt, als dass dieses Programm sie lesen könnte; sie wurde unverändert gelassen</translation>
    </message>
</context>
<context>
    <name>LogView</name>
    <message numerus="yes">
        <source> [… %n more character(s) not shown]</source>
        <translation>
            <numerusform> [… %n weiteres Zeichen nicht angezeigt]</numerusform>
            <numerusform> [… %n weitere Zeichen nicht angezeigt]</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>NoDisplayExit</name>
    <message>
        <source>cannot open the display: neither DISPLAY nor WAYLAND_DISPLAY is set</source>
        <translation>Die Anzeige lässt sich nicht öffnen: weder DISPLAY noch WAYLAND_DISPLAY ist gesetzt</translation>
    </message>
    <message>
        <source>cannot open the display &quot;%1&quot;</source>
        <translation>Die Anzeige „%1“ lässt sich nicht öffnen</translation>
    </message>
</context>
<context>
    <name>Options</name>
    <message>
        <source>Show this help and exit.</source>
        <translation>Diese Hilfe anzeigen und beenden.</translation>
    </message>
    <message>
        <source>Show the version and exit.</source>
        <translation>Die Version anzeigen und beenden.</translation>
    </message>
    <message>
        <source>Sign in every stored workspace at start-up, as at logon.</source>
        <translation>Beim Start bei allen gespeicherten Workspaces anmelden, wie beim Einloggen ins System.</translation>
    </message>
    <message>
        <source>Halvik sits in the system tray and connects your robots to Halvik workspaces.</source>
        <translation>Halvik sitzt im Infobereich der Taskleiste und verbindet Ihre Roboter mit Halvik-Workspaces.</translation>
    </message>
    <message>
        <source>Unexpected argument &apos;%1&apos;.</source>
        <translation>Unerwartetes Argument „%1“.</translation>
    </message>
    <message>
        <source>Ask the running copy to quit, as the tray menu&apos;s Quit does, and wait up to 10 s for it to end.</source>
        <translation>Die laufende Kopie bitten, sich zu beenden, wie „Beenden“ im Menü der Taskleiste, und bis zu 10 s auf ihr Ende warten.</translation>
    </message>
</context>
<context>
    <name>ProcHandler</name>
    <message>
        <source>Halvik</source>
        <translation>Halvik</translation>
    </message>
    <message>
        <source>An output line longer than %1 was dropped.</source>
        <translation>Eine Ausgabezeile länger als %1 wurde verworfen.</translation>
    </message>
    <message numerus="yes">
        <source>%n earlier log line(s) of the robot were left out while the window was busy.</source>
        <translation>
            <numerusform>%n frühere Protokollzeile des Roboters wurde ausgelassen, während das Fenster beschäftigt war.</numerusform>
            <numerusform>%n frühere Protokollzeilen des Roboters wurden ausgelassen, während das Fenster beschäftigt war.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>QButton</name>
    <message>
        <source>Form</source>
        <translation>Formular</translation>
    </message>
</context>
<context>
    <name>QGrip</name>
    <message>
        <source>Form</source>
        <translation>Formular</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Halvik</source>
        <translation>Halvik</translation>
    </message>
    <message>
        <source>Halvik couldn&apos;t detect any system tray on this system.</source>
        <translation>Halvik konnte auf diesem System keinen Infobereich der Taskleiste finden.</translation>
    </message>
    <message>
        <source>halvik-tray: no home folder to keep its files in: HOME is unset or unusable, and the password database names none.
</source>
        <translation>halvik-tray: kein persönlicher Ordner für die eigenen Dateien: HOME ist nicht gesetzt oder unbrauchbar, und die Benutzerdatenbank nennt keinen.
</translation>
    </message>
    <message>
        <source>halvik-tray: the running copy did not end within %1 s.
</source>
        <translation>halvik-tray: die laufende Kopie hat sich nicht binnen %1 s beendet.
</translation>
    </message>
</context>
<context>
    <name>StatusDialog</name>
    <message>
        <source>Current State:</source>
        <translation>Aktueller Zustand:</translation>
    </message>
    <message>
        <source>Connecting</source>
        <translation>Verbindung wird hergestellt</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>Trennen</translation>
    </message>
    <message>
        <source>Logs</source>
        <translation>Protokoll</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Leeren</translation>
    </message>
    <message>
        <source>Hide</source>
        <translation>Ausblenden</translation>
    </message>
    <message>
        <source>Halvik Connect</source>
        <translation>Halvik Connect</translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation>Getrennt</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>Verbunden</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Fehlgeschlagen</translation>
    </message>
    <message>
        <source>Running flow</source>
        <translation>Flow läuft</translation>
    </message>
    <message>
        <source>Waiting Input</source>
        <translation>Wartet auf Eingabe</translation>
    </message>
    <message>
        <source>Waiting Selection</source>
        <translation>Wartet auf Auswahl</translation>
    </message>
    <message>
        <source> Robot: </source>
        <translation> Roboter: </translation>
    </message>
</context>
<context>
    <name>Titlebar</name>
    <message>
        <source>Minimize</source>
        <translation>Minimieren</translation>
    </message>
    <message>
        <source>Maximize</source>
        <translation>Maximieren</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
</context>
<context>
    <name>Tray</name>
    <message>
        <source>Halvik</source>
        <translation>Halvik</translation>
    </message>
    <message>
        <source>&amp;Get Logs</source>
        <translation>&amp;Protokolle öffnen</translation>
    </message>
    <message>
        <source>&amp;Auto-Start</source>
        <translation>&amp;Automatisch starten</translation>
    </message>
    <message>
        <source>&amp;Do not Auto-Start</source>
        <translation>&amp;Nicht automatisch starten</translation>
    </message>
    <message>
        <source>&amp;Open</source>
        <translation>Ö&amp;ffnen</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <source>Robot connected to </source>
        <translation>Roboter verbunden mit </translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>&amp;High Contrast</source>
        <translation>&amp;Hoher Kontrast</translation>
    </message>
    <message>
        <source>Notifications</source>
        <translation>Benachrichtigungen</translation>
    </message>
    <message>
        <source>1 robot connected</source>
        <translation>1 Roboter verbunden</translation>
    </message>
    <message numerus="yes">
        <source>%n robots connected</source>
        <translation>
            <numerusform>%n Roboter verbunden</numerusform>
            <numerusform>%n Roboter verbunden</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n reconnecting</source>
        <translation>
            <numerusform>%n verbindet sich neu</numerusform>
            <numerusform>%n verbinden sich neu</numerusform>
        </translation>
    </message>
    <message>
        <source>1 workspace must sign in again</source>
        <translation>1 Workspace muss neu angemeldet werden</translation>
    </message>
    <message numerus="yes">
        <source>%n workspaces must sign in again</source>
        <translation>
            <numerusform>%n Workspace muss neu angemeldet werden</numerusform>
            <numerusform>%n Workspaces müssen neu angemeldet werden</numerusform>
        </translation>
    </message>
    <message>
        <source>Halvik: %1</source>
        <translation>Halvik: %1</translation>
    </message>
    <message>
        <source>, </source>
        <translation>, </translation>
    </message>
</context>
<context>
    <name>TreeHeader</name>
    <message>
        <source>Connect All</source>
        <translation>Alle verbinden</translation>
    </message>
    <message>
        <source>Disconnect All</source>
        <translation>Alle trennen</translation>
    </message>
</context>
<context>
    <name>TreeItem</name>
    <message>
        <source>Locked</source>
        <translation>Gesperrt</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Verbinden</translation>
    </message>
    <message>
        <source>Logs</source>
        <translation>Protokoll</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Leeren</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>Trennen</translation>
    </message>
    <message>
        <source>Lock</source>
        <translation>Sperren</translation>
    </message>
    <message>
        <source>%1 new messages</source>
        <translation>%1 neue Meldungen</translation>
    </message>
    <message>
        <source>Unlock</source>
        <translation>Entsperren</translation>
    </message>
    <message>
        <source>locked</source>
        <translation>gesperrt</translation>
    </message>
    <message>
        <source>, </source>
        <translation>, </translation>
    </message>
</context>
<context>
    <name>halvik::session::RobotLifecycle</name>
    <message>
        <source>The robot runner could not be started</source>
        <translation>Der Robot-Runner konnte nicht gestartet werden</translation>
    </message>
    <message>
        <source>Runner ended (crashed)</source>
        <translation>Runner beendet (abgestürzt)</translation>
    </message>
    <message>
        <source>Runner ended (exit code %1)</source>
        <translation>Runner beendet (Exit-Code %1)</translation>
    </message>
    <message>
        <source>%1; reconnecting once the system has woken</source>
        <translation>%1; neue Verbindung, sobald das System aufgewacht ist</translation>
    </message>
    <message>
        <source>%1; reconnecting now</source>
        <translation>%1; neue Verbindung jetzt</translation>
    </message>
    <message>
        <source>%1; reconnecting in %2 s, attempt %3</source>
        <translation>%1; neue Verbindung in %2 s, Versuch %3</translation>
    </message>
    <message>
        <source>The sign-in ended before it listed the robots; trying again once the system has woken</source>
        <translation>Die Anmeldung endete, bevor sie die Robots aufgelistet hat; neuer Versuch, sobald das System aufgewacht ist</translation>
    </message>
    <message>
        <source>The sign-in ended before it listed the robots; trying again in %1 s, attempt %2</source>
        <translation>Die Anmeldung endete, bevor sie die Robots aufgelistet hat; neuer Versuch in %1 s, Versuch %2</translation>
    </message>
    <message>
        <source>The sign-in was refused while the network is down; trying again once it is back</source>
        <translation>Die Anmeldung wurde abgelehnt, während das Netzwerk nicht verfügbar ist; neuer Versuch, sobald es wieder da ist</translation>
    </message>
    <message>
        <source>Workspace %1 refused the sign-in; sign in again to reconnect its robots</source>
        <translation>Workspace %1 hat die Anmeldung abgelehnt; melden Sie sich erneut an, um seine Robots wieder zu verbinden</translation>
    </message>
    <message>
        <source>Robot %1 is connected again</source>
        <translation>Robot %1 ist wieder verbunden</translation>
    </message>
    <message>
        <source>Robot %1 is offline; reconnecting</source>
        <translation>Robot %1 ist offline; Verbindung wird wiederhergestellt</translation>
    </message>
    <message numerus="yes">
        <source>%n robots are connected again</source>
        <translation>
            <numerusform>%n Robot ist wieder verbunden</numerusform>
            <numerusform>%n Robots sind wieder verbunden</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n robots are offline; reconnecting</source>
        <translation>
            <numerusform>%n Robot ist offline; Verbindung wird wiederhergestellt</numerusform>
            <numerusform>%n Robots sind offline; Verbindung wird wiederhergestellt</numerusform>
        </translation>
    </message>
    <message>
        <source>Reconnecting, attempt %1</source>
        <translation>Verbindung wird wiederhergestellt, Versuch %1</translation>
    </message>
</context>
<context>
    <name>titlebar</name>
    <message>
        <source>Halvik RPA</source>
        <translation>Halvik RPA</translation>
    </message>
    <message>
        <source>Form</source>
        <translation>Formular</translation>
    </message>
</context>
</TS>
