<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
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
        <source>Unexpected argument &apos;%1&apos;.</source>
        <translation>Unerwartetes Argument „%1“.</translation>
    </message>
    <message>
        <source>Counts down five seconds, captures the screen and lets you select a region of it.
The region is written to standard output as a Base64-encoded PNG image;
Escape ends the program without output.</source>
        <translation>Zählt fünf Sekunden herunter, nimmt den Bildschirm auf und lässt Sie einen Bereich daraus auswählen.
Der Bereich wird als Base64-kodiertes PNG-Bild auf die Standardausgabe geschrieben;
Escape beendet das Programm ohne Ausgabe.</translation>
    </message>
</context>
<context>
    <name>ScreenPortal</name>
    <message>
        <source>the screenshot portal did not answer within %1 seconds</source>
        <translation>das Bildschirmfoto-Portal hat nicht innerhalb von %1 Sekunden geantwortet</translation>
    </message>
    <message>
        <source>the screenshot was refused</source>
        <translation>das Bildschirmfoto wurde abgelehnt</translation>
    </message>
    <message>
        <source>the screenshot portal could not take the screenshot</source>
        <translation>das Bildschirmfoto-Portal konnte kein Bildschirmfoto aufnehmen</translation>
    </message>
    <message>
        <source>the screenshot portal gave no local file (%1)</source>
        <translation>das Bildschirmfoto-Portal lieferte keine lokale Datei (%1)</translation>
    </message>
    <message>
        <source>the picture from the screenshot portal could not be read (%1)</source>
        <translation>das Bild des Bildschirmfoto-Portals konnte nicht gelesen werden (%1)</translation>
    </message>
    <message>
        <source>there is no D-Bus session bus</source>
        <translation>es gibt keinen D-Bus-Sitzungsbus</translation>
    </message>
    <message>
        <source>the desktop offers no screenshot portal (%1)</source>
        <translation>die Arbeitsumgebung bietet kein Bildschirmfoto-Portal (%1)</translation>
    </message>
    <message>
        <source>the screenshot portal failed: %1</source>
        <translation>das Bildschirmfoto-Portal ist fehlgeschlagen: %1</translation>
    </message>
</context>
<context>
    <name>Screenshot</name>
    <message>
        <source>/untitled.</source>
        <translation>/unbenannt.</translation>
    </message>
    <message>
        <source>Save As</source>
        <translation>Speichern unter</translation>
    </message>
    <message>
        <source>Save Error</source>
        <translation>Fehler beim Speichern</translation>
    </message>
    <message>
        <source>The image could not be saved to &quot;%1&quot;.</source>
        <translation>Das Bild konnte nicht unter „%1“ gespeichert werden.</translation>
    </message>
    <message>
        <source>The screen could not be captured: %1</source>
        <translation>Der Bildschirm konnte nicht aufgenommen werden: %1</translation>
    </message>
    <message>
        <source>HALVIK</source>
        <translation>HALVIK</translation>
    </message>
</context>
</TS>
