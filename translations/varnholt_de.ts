<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>TCoreTexts</name>
    <message>
        <location filename="../ui/CoreTexts.cpp" line="+22"/>
        <source>no</source>
        <translation>kein</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>other</source>
        <translation>sonstiges</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>front cover</source>
        <translation>Titelbild</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>back cover</source>
        <translation>Rückseite</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>type %1</source>
        <translation>Typ %1</translation>
    </message>
    <message numerus="yes">
        <location line="+17"/>
        <source>%n Files / %1 / %2 KB</source>
        <translation>
            <numerusform>%n Datei / %1 / %2 KB</numerusform>
            <numerusform>%n Dateien / %1 / %2 KB</numerusform>
        </translation>
    </message>
    <message>
        <location line="+10"/>
        <location line="+70"/>
        <source>%1 kbps</source>
        <translation>%1 kbit/s</translation>
    </message>
    <message>
        <location line="-68"/>
        <source>Duration %1 / %2 seconds</source>
        <translation>Dauer %1 / %2 Sekunden</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>MPEG %1 layer %2</source>
        <translation>%1, %2</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>(ID3v.%1 / %2, %3, %4, %5)</source>
        <translation>(ID3v.%1 / %2, %3, %4, %5)</translation>
    </message>
    <message>
        <location line="+3"/>
        <location line="+65"/>
        <source>CRC</source>
        <translation>CRC</translation>
    </message>
    <message>
        <location line="-65"/>
        <location line="+65"/>
        <source>No CRC</source>
        <translation>kein CRC</translation>
    </message>
    <message>
        <location line="-64"/>
        <location line="+66"/>
        <source>Copyright</source>
        <translation>Copyright</translation>
    </message>
    <message>
        <location line="-66"/>
        <location line="+66"/>
        <source>No Copyright</source>
        <translation>kein Copyright</translation>
    </message>
    <message>
        <location line="-65"/>
        <location line="+67"/>
        <source>Original</source>
        <translation>Original</translation>
    </message>
    <message>
        <location line="-67"/>
        <location line="+67"/>
        <source>No Original</source>
        <translation>kein Original</translation>
    </message>
    <message>
        <location line="-66"/>
        <source>%1, %2 Hz, %3 </source>
        <translation>%1, %2 Hz, %3 </translation>
    </message>
    <message>
        <location line="+1"/>
        <source>MPEG data = %1 --&gt; %2</source>
        <translation>MPEG-Daten = %1 --&gt; %2</translation>
    </message>
    <message numerus="yes">
        <location line="+1"/>
        <source>Frame len = %1, %n frames</source>
        <translation>
            <numerusform>Framelänge = %1, %n Frame</numerusform>
            <numerusform>Framelänge = %1, %n Frames</numerusform>
        </translation>
    </message>
    <message>
        <location line="+11"/>
        <source>MP3s have different Channel counts.</source>
        <translation>Die MP3-Dateien haben verschiedene Kanalzahlen.</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>MP3s have different Bitrates.</source>
        <translation>Die MP3-Dateien haben verschiedene Bitraten.</translation>
    </message>
    <message>
        <location line="-4"/>
        <source>MP3s have different Version.</source>
        <translation>Die MP3-Dateien haben verschiedene MPEG-Versionen.</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>MP3s have different Channelmodes.</source>
        <translation>Die MP3-Dateien haben verschiedene Kanalmodi.</translation>
    </message>
    <message>
        <location line="-4"/>
        <source>MP3s have different Layers.</source>
        <translation>Die MP3-Dateien haben verschiedene Layer.</translation>
    </message>
    <message>
        <location line="-6"/>
        <source>MP3s have different Samplingrates.</source>
        <translation>Die MP3-Dateien haben verschiedene Abtastraten.</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>MP3s have different Emphasis.</source>
        <translation>Die MP3-Dateien haben verschiedene Emphasis.</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>MP3s have different CRC settings.</source>
        <translation>Die MP3-Dateien haben verschiedene CRC-Einstellungen.</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>MP3s have different Copyright flags.</source>
        <translation>Die MP3-Dateien haben verschiedene Copyright-Bits.</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>MP3s have different Original flags.</source>
        <translation>Die MP3-Dateien haben verschiedene Original-Bits.</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>Players play the later part too fast or too slow, or stop where it starts.</source>
        <translation>Player spielen den späteren Teil zu schnell oder zu langsam ab oder halten an seinem Anfang an.</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Players play the part with the other channel count garbled or silent, or stop where it starts.</source>
        <translation>Player spielen den Teil mit der anderen Kanalzahl verzerrt oder stumm ab oder halten an seinem Anfang an.</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Players play the part of the other MPEG version too fast, too slow or as noise, or stop where it starts.</source>
        <translation>Player spielen den Teil mit der anderen MPEG-Version zu schnell, zu langsam oder als Rauschen ab oder halten an seinem Anfang an.</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Players decode the part of the other layer as noise, or stop where it starts.</source>
        <translation>Player geben den Teil mit dem anderen Layer als Rauschen wieder oder halten an seinem Anfang an.</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>%1 Hz</source>
        <translation>%1 Hz</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>mono</source>
        <translation>Mono</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>two channels</source>
        <translation>zwei Kanäle</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>unknown</source>
        <translation>unbekannt</translation>
    </message>
    <message>
        <location line="+20"/>
        <source>%1 files: %2, ...</source>
        <translation>%1 Dateien: %2, ...</translation>
    </message>
    <message>
        <location line="+21"/>
        <source>1 file</source>
        <translation>1 Datei</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>%1 files</source>
        <translation>%1 Dateien</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>and 1 other value in %1</source>
        <translation>und 1 weiterer Wert in %1</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>and %1 other values in %2</source>
        <translation>und %1 weitere Werte in %2</translation>
    </message>
    <message>
        <location line="+20"/>
        <source>Warning!</source>
        <translation>Warnung!</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>These differences break playback:</source>
        <translation>Diese Unterschiede stören die Wiedergabe:</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>These differences are harmless:</source>
        <translation>Diese Unterschiede sind harmlos:</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>The files differ only where players do not mind:</source>
        <translation>Die Dateien unterscheiden sich nur, wo es Playern gleich ist:</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Continue?</source>
        <translation>Fortfahren?</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>is a folder</source>
        <translation>ist ein Ordner</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>is not a regular file and cannot be replaced</source>
        <translation>ist keine gewöhnliche Datei und kann nicht ersetzt werden</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>is one of the files to merge</source>
        <translation>ist eine der zusammenzufügenden Dateien</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>would be both the output and its CUE sheet</source>
        <translation>wäre zugleich die Ausgabedatei und ihre CUE-Datei</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>cannot be looked up: %1</source>
        <translation>kann nicht geprüft werden: %1</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>the CUE sheet</source>
        <translation>die CUE-Datei</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>the merged output</source>
        <translation>die zusammengefügte Datei</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>not a regular file</source>
        <translation>keine gewöhnliche Datei</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>cannot open: %1</source>
        <translation>kann nicht geöffnet werden: %1</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>changed since it was analysed</source>
        <translation>wurde seit der Analyse verändert</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>changed since it was analysed; no MPEG audio found in it now</source>
        <translation>wurde seit der Analyse verändert; sie enthält jetzt kein MPEG-Audio mehr</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>read failed: %1</source>
        <translation>Lesefehler: %1</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>write failed: %1</source>
        <translation>Schreibfehler: %1</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>input shrank</source>
        <translation>die Datei ist kürzer geworden</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>changed while it was copied</source>
        <translation>wurde während des Kopierens verändert</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>cannot write the ID3v2 tag: it is too large</source>
        <translation>der ID3v2-Tag kann nicht geschrieben werden: er ist zu groß</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>cannot create folder: %1</source>
        <translation>der Ordner kann nicht angelegt werden: %1</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>cannot create: %1</source>
        <translation>kann nicht angelegt werden: %1</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>cannot write the CUE sheet: %1</source>
        <translation>die CUE-Datei kann nicht geschrieben werden: %1</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>cannot replace the CUE sheet: %1</source>
        <translation>die CUE-Datei kann nicht ersetzt werden: %1</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>cannot write the ID3v1 tag: %1</source>
        <translation>der ID3v1-Tag kann nicht geschrieben werden: %1</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>cannot write the ID3v2 tag: it does not fit</source>
        <translation>der ID3v2-Tag kann nicht geschrieben werden: er passt nicht</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>cannot write the ID3v2 tag: %1</source>
        <translation>der ID3v2-Tag kann nicht geschrieben werden: %1</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>its folder was moved or replaced while merging; %1 was removed</source>
        <translation>ihr Ordner wurde während des Zusammenfügens verschoben oder ersetzt; %1 wurde entfernt</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>cannot put %1 in place: %2</source>
        <translation>%1 kann nicht an ihren Platz gebracht werden: %2</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>appeared while merging; %1 is kept as %2</source>
        <translation>ist während des Zusammenfügens entstanden; %1 bleibt als %2 erhalten</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>appeared while merging; %1 was removed</source>
        <translation>ist während des Zusammenfügens entstanden; %1 wurde entfernt</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>changed while merging; %1 is kept as %2</source>
        <translation>wurde während des Zusammenfügens verändert; %1 bleibt als %2 erhalten</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>changed while merging; %1 was removed</source>
        <translation>wurde während des Zusammenfügens verändert; %1 wurde entfernt</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>out of memory</source>
        <translation>nicht genug Arbeitsspeicher</translation>
    </message>
    <message>
        <location line="+4"/>
        <source> (no CUE sheet written)</source>
        <translation> (keine CUE-Datei geschrieben)</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>%1: picture %2 is left out: its MIME type and description take more than %3 KiB</source>
        <translation>%1: Bild %2 wird weggelassen: sein MIME-Typ und seine Beschreibung belegen mehr als %3 KiB</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>%1: picture %2 (%3) is left out: its image data is larger than %4 MiB (%5 bytes)</source>
        <translation>%1: Bild %2 (%3) wird weggelassen: seine Bilddaten sind größer als %4 MiB (%5 Bytes)</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>the header frame is not rebuilt</source>
        <translation>der Header-Frame wird nicht neu geschrieben</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>no LAME tag on both sides</source>
        <translation>nicht auf beiden Seiten ein LAME-Tag</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>an input is converted</source>
        <translation>eine Eingabedatei wird konvertiert</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>the two sides differ in format</source>
        <translation>die beiden Seiten haben verschiedene Formate</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>not Layer III</source>
        <translation>nicht Layer III</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>the frames are not those the LAME tag counts</source>
        <translation>die Frames sind nicht die, die das LAME-Tag zählt</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>an input is too short</source>
        <translation>eine Eingabedatei ist zu kurz</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>no room for the next frame&apos;s main data</source>
        <translation>kein Platz für die Hauptdaten des nächsten Frames</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>decoding or encoding failed</source>
        <translation>Dekodieren oder Kodieren ist fehlgeschlagen</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>a pause goes there</source>
        <translation>dort steht eine Pause</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>stopped</source>
        <translation>abgebrochen</translation>
    </message>
</context>
<context>
    <name>TFileListModel</name>
    <message>
        <location filename="../ui/FileListModel.cpp" line="+26"/>
        <source>Filename</source>
        <translation>Dateiname</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Bitrate</source>
        <translation>Bitrate</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Samplingrate</source>
        <translation>Abtastrate</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>ChannelMode</source>
        <translation>Kanalmodus</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Version &amp; Layer</source>
        <translation>Version und Layer</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Filesize</source>
        <translation>Dateigröße</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Duration</source>
        <translation>Dauer</translation>
    </message>
</context>
<context>
    <name>TSettingsBinding</name>
    <message>
        <location filename="../ui/SettingsBinding.cpp" line="+60"/>
        <source>larger than %1 MiB, not a settings file</source>
        <translation>größer als %1 MiB, keine Einstellungsdatei</translation>
    </message>
    <message>
        <location line="+22"/>
        <source>the key &quot;%1&quot; cannot be stored</source>
        <translation>der Schlüssel „%1“ kann nicht gespeichert werden</translation>
    </message>
    <message>
        <location line="+14"/>
        <source>Unable to write to %1: %2</source>
        <translation>%1 kann nicht geschrieben werden: %2</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>The settings file %1 could not be read (%2). The program starts with the default settings.</source>
        <translation>Die Einstellungsdatei %1 konnte nicht gelesen werden (%2). Das Programm startet mit den Standardeinstellungen.</translation>
    </message>
</context>
<context>
    <name>varnholt::TFMPEGmerge</name>
    <message>
        <location filename="../ui/MPEGmergeDialog.cpp" line="+66"/>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <location line="+26"/>
        <location line="+93"/>
        <source>%1 %</source>
        <translation>%1 %</translation>
    </message>
    <message>
        <location line="-14"/>
        <source>Reading the files…</source>
        <translation>Die Dateien werden gelesen …</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>File %1 of %2: %3</source>
        <translation>Datei %1 von %2: %3</translation>
    </message>
    <message>
        <location line="+11"/>
        <source>%1 MB/s</source>
        <translation>%1 MB/s</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>about %1 left</source>
        <translation>noch etwa %1</translation>
    </message>
    <message>
        <location line="+19"/>
        <source>Merging files...</source>
        <translation>Dateien werden zusammengefügt …</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>File being joined</source>
        <translation>Datei, die gerade angefügt wird</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>Merge progress</source>
        <translation>Fortschritt des Zusammenfügens</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>How much of the files has been joined, in per cent</source>
        <translation>Wie viel der Dateien schon zusammengefügt ist, in Prozent</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Share joined</source>
        <translation>Zusammengefügter Anteil</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Rate</source>
        <translation>Geschwindigkeit</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Time left</source>
        <translation>Restzeit</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>&amp;Abort</source>
        <translation>&amp;Abbrechen</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Stops the merge; the output keeps what it held before (Enter or Escape)</source>
        <translation>Bricht das Zusammenfügen ab; die Ausgabedatei bleibt, wie sie vorher war (Eingabe- oder Esc-Taste)</translation>
    </message>
</context>
<context>
    <name>varnholt::TFSplit</name>
    <message>
        <location filename="../ui/SplitDialog.cpp" line="+39"/>
        <source>Split %1</source>
        <translation>%1 teilen</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>At its chapters</source>
        <translation>An ihren Kapiteln</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>By a CUE sheet</source>
        <translation>Nach einer CUE-Datei</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>At times</source>
        <translation>An Zeitpunkten</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Into pieces of a play time</source>
        <translation>In Stücke einer Spieldauer</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Into pieces of at most a size</source>
        <translation>In Stücke von höchstens einer Größe</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>...</source>
        <translation>...</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Opens a dialog to choose the CUE sheet</source>
        <translation>Öffnet einen Dialog zur Wahl der CUE-Datei</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>Names of the pieces, beside the file: {n} the number, {n:02} the number with two digits, {title} the chapter&apos;s or track&apos;s title, {name} the file&apos;s name</source>
        <translation>Namen der Stücke, neben der Datei: {n} die Nummer, {n:02} die Nummer mit zwei Ziffern, {title} der Titel des Kapitels oder Tracks, {name} der Name der Datei</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>&amp;Cut:</source>
        <translation>&amp;Schnitt:</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>&amp;Value:</source>
        <translation>&amp;Wert:</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>&amp;Names:</source>
        <translation>&amp;Namen:</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>&amp;Split</source>
        <translation>&amp;Teilen</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>&amp;Abort</source>
        <translation>&amp;Abbrechen</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <location line="+38"/>
        <source>No value needed</source>
        <translation>Kein Wert nötig</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>The CUE sheet of this file</source>
        <translation>Die CUE-Datei dieser Datei</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Times separated by commas: seconds or [h:]mm:ss[.fff]</source>
        <translation>Zeitpunkte, durch Kommas getrennt: Sekunden oder [h:]mm:ss[.fff]</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Play time of a piece: seconds or [h:]mm:ss[.fff]</source>
        <translation>Spieldauer eines Stücks: Sekunden oder [h:]mm:ss[.fff]</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Size of a piece: bytes, or with k, M or G (1024-based)</source>
        <translation>Größe eines Stücks: Bytes, oder mit k, M oder G (Basis 1024)</translation>
    </message>
    <message>
        <location line="+22"/>
        <source>CUE sheet</source>
        <translation>CUE-Datei</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>CUE sheets (*.cue);;All files (*)</source>
        <translation>CUE-Dateien (*.cue);;Alle Dateien (*)</translation>
    </message>
    <message>
        <location line="+28"/>
        <source>Choose the CUE sheet of the file.</source>
        <translation>Wählen Sie die CUE-Datei der Datei.</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>&quot;%1&quot; is no time after the one before it.</source>
        <translation>„%1“ ist kein Zeitpunkt nach dem vorigen.</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>&quot;%1&quot; is no play time.</source>
        <translation>„%1“ ist keine Spieldauer.</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>&quot;%1&quot; is no size.</source>
        <translation>„%1“ ist keine Größe.</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>Give the pieces&apos; names.</source>
        <translation>Geben Sie die Namen der Stücke an.</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Reading the file…</source>
        <translation>Die Datei wird gelesen…</translation>
    </message>
    <message>
        <location line="+36"/>
        <source>Writing the pieces…</source>
        <translation>Die Stücke werden geschrieben…</translation>
    </message>
    <message>
        <location line="+15"/>
        <source>Split into 1 file</source>
        <translation>In 1 Datei geteilt</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Split into %1 files</source>
        <translation>In %1 Dateien geteilt</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Split aborted; nothing was written</source>
        <translation>Teilen abgebrochen; nichts wurde geschrieben</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>Split not done: %1 not overwritten</source>
        <translation>Nicht geteilt: %1 nicht überschrieben</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Split failed: %1: %2</source>
        <translation>Teilen fehlgeschlagen: %1: %2</translation>
    </message>
</context>
<context>
    <name>varnholt::TLoudnessOptions</name>
    <message>
        <location filename="../ui/LoudnessOptions.cpp" line="+16"/>
        <source>L&amp;oudness:</source>
        <translation>&amp;Lautheit:</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Off</source>
        <translation>Aus</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Every file to the same loudness</source>
        <translation>Jede Datei auf dieselbe Lautheit</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>The whole output to a target</source>
        <translation>Die ganze Ausgabe auf einen Zielwert</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Evens out the loudness of the joined files without re-encoding, in steps of 1.5 dB (MP3) or 2 dB (MP2), and writes the output&apos;s ReplayGain tags</source>
        <translation>Gleicht die Lautheit der verbundenen Dateien ohne Neukodierung an, in Schritten von 1,5 dB (MP3) oder 2 dB (MP2), und schreibt die ReplayGain-Tags der Ausgabe</translation>
    </message>
    <message>
        <location line="+7"/>
        <source> LUFS</source>
        <translation> LUFS</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>The loudness of the whole output</source>
        <translation>Die Lautheit der ganzen Ausgabe</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Loudness target</source>
        <translation>Ziel-Lautheit</translation>
    </message>
    <message>
        <location line="+46"/>
        <source>; loudness %1 LUFS (ReplayGain %2 dB)</source>
        <translation>; Lautheit %1 LUFS (ReplayGain %2 dB)</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>%1: not measured (no sound)</source>
        <translation>%1: nicht gemessen (kein Ton)</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>%1: %2 LUFS, gain %3 dB</source>
        <translation>%1: %2 LUFS, Verstärkung %3 dB</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>%1 (held back by its true peak or its frames&apos; gain range)</source>
        <translation>%1 (begrenzt durch ihren True Peak oder den Wertebereich ihrer Verstärkungsfelder)</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Loudness of each file and the gain applied:
%1</source>
        <translation>Lautheit jeder Datei und die angewandte Verstärkung:
%1</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>%1 LUFS, true peak %2 dBTP</source>
        <translation>%1 LUFS, True Peak %2 dBTP</translation>
    </message>
</context>
<context>
    <name>varnholt::TMainForm</name>
    <message>
        <location filename="../ui/FMain.cpp" line="+79"/>
        <source>MPEG audio (*.mp3 *.mp2)</source>
        <translation>MPEG-Audio (*.mp3 *.mp2)</translation>
    </message>
    <message>
        <location line="+39"/>
        <source>no such file or folder</source>
        <translation>diese Datei oder diesen Ordner gibt es nicht</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>not an MP3 or MP2 file (the name must end in .mp3 or .mp2)</source>
        <translation>keine MP3- oder MP2-Datei (der Name muss auf .mp3 oder .mp2 enden)</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>not a regular file</source>
        <translation>keine gewöhnliche Datei</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>no valid MPEG audio found (&quot;Tolerate errors in MPEG headers&quot; on the Settings page adds such files)</source>
        <translation>kein gültiges MPEG-Audio gefunden („Fehler in MPEG-Köpfen tolerieren“ auf der Seite „Einstellungen“ nimmt solche Dateien auf)</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>the folder cannot be read: %1</source>
        <translation>der Ordner kann nicht gelesen werden: %1</translation>
    </message>
    <message>
        <location line="+11"/>
        <location line="+91"/>
        <location line="+82"/>
        <location line="+105"/>
        <location line="+88"/>
        <location filename="../ui/FMainMerge.cpp" line="+143"/>
        <location line="+21"/>
        <location line="+184"/>
        <location line="+10"/>
        <location line="+5"/>
        <location filename="../ui/FMainSplit.cpp" line="+23"/>
        <source>Varnholt</source>
        <translation>Varnholt</translation>
    </message>
    <message>
        <location line="-362"/>
        <source>Mer&amp;ge</source>
        <translation>&amp;Zusammenfügen</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Setti&amp;ngs</source>
        <translation>Einstellu&amp;ngen</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>The files to join, their tags and the output; Ctrl+Tab goes to the Settings page</source>
        <translation>Die zusammenzufügenden Dateien, ihre Tags und die Ausgabedatei; Strg+Tab wechselt zur Seite „Einstellungen“</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>The options of adding and merging files; Ctrl+Tab goes to the Merge page</source>
        <translation>Die Optionen zum Hinzufügen und Zusammenfügen von Dateien; Strg+Tab wechselt zur Seite „Zusammenfügen“</translation>
    </message>
    <message>
        <location line="+24"/>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Stop adding files; the rows already in the list stay</source>
        <translation>Hinzufügen abbrechen; die Zeilen, die schon in der Liste stehen, bleiben</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Cancel adding</source>
        <translation>Hinzufügen abbrechen</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>The number of files, their play time and size</source>
        <translation>Die Zahl der Dateien, ihre Spieldauer und Größe</translation>
    </message>
    <message>
        <location line="+50"/>
        <source>Version %1</source>
        <translation>Version %1</translation>
    </message>
    <message>
        <location line="+80"/>
        <location filename="../ui/FMainMerge.cpp" line="-71"/>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>and %1 more</source>
        <translation>und %1 weitere</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>1 file could not be added:</source>
        <translation>1 Datei konnte nicht hinzugefügt werden:</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>%1 files could not be added:</source>
        <translation>%1 Dateien konnten nicht hinzugefügt werden:</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>%1 files could not be added; point here for the list</source>
        <translation>%1 Dateien konnten nicht hinzugefügt werden; die Liste zeigt sich, wenn Sie hierauf zeigen</translation>
    </message>
    <message>
        <location line="+128"/>
        <source>Select files to merge</source>
        <translation>Zusammenzufügende Dateien auswählen</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>Select output file...</source>
        <translation>Ausgabedatei auswählen …</translation>
    </message>
    <message>
        <location line="+48"/>
        <source>No program could be started to play %1.</source>
        <translation>Es konnte kein Programm gestartet werden, um %1 abzuspielen.</translation>
    </message>
    <message>
        <location line="+30"/>
        <source>Take &amp;tags from this file</source>
        <translation>&amp;Tags aus dieser Datei übernehmen</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Move &amp;up</source>
        <translation>Nach &amp;oben</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Move &amp;down</source>
        <translation>Nach &amp;unten</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>&amp;Remove</source>
        <translation>&amp;Entfernen</translation>
    </message>
    <message>
        <location line="+1"/>
        <location filename="../ui/FMainPages.cpp" line="+69"/>
        <source>&amp;Play</source>
        <translation>Abs&amp;pielen</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Spl&amp;it...</source>
        <translation>Te&amp;ilen...</translation>
    </message>
    <message>
        <location line="+30"/>
        <source>Adding %1 of %2 files…</source>
        <translation>Datei %1 von %2 wird hinzugefügt …</translation>
    </message>
    <message>
        <location filename="../ui/FMainMerge.cpp" line="-227"/>
        <source>%1st</source>
        <translation>%1.</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>%1nd</source>
        <translation>%1.</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>%1rd</source>
        <translation>%1.</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>%1th</source>
        <translation>%1.</translation>
    </message>
    <message>
        <location line="+20"/>
        <source>Stop the merge?</source>
        <translation>Zusammenfügen abbrechen?</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Stop the merge? &quot;Keep&quot; puts the part joined so far in place as %1; &quot;Discard&quot; leaves %1 as it was before the merge.</source>
        <translation>Zusammenfügen abbrechen? „Behalten“ speichert den bisher zusammengefügten Teil als %1; „Verwerfen“ lässt %1, wie es vor dem Zusammenfügen war.</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>&amp;Keep</source>
        <translation>&amp;Behalten</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>&amp;Discard</source>
        <translation>&amp;Verwerfen</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>&amp;Go on merging</source>
        <translation>&amp;Weiter zusammenfügen</translation>
    </message>
    <message>
        <location line="+45"/>
        <source>Enter the name of the output file under &quot;Output filename&quot;.</source>
        <translation>Geben Sie unter „Ausgabedatei“ den Namen der Ausgabedatei ein.</translation>
    </message>
    <message>
        <location line="+14"/>
        <source>%1 %2. %3</source>
        <translation>%1 %2. %3</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Choose a file name for the output.</source>
        <translation>Wählen Sie einen Dateinamen für die Ausgabe.</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Choose another name for the output.</source>
        <translation>Wählen Sie einen anderen Namen für die Ausgabe.</translation>
    </message>
    <message>
        <location line="+11"/>
        <source>Confirm</source>
        <translation>Bestätigen</translation>
    </message>
    <message>
        <location line="+0"/>
        <location filename="../ui/FMainSplit.cpp" line="+1"/>
        <source>Overwrite %1?</source>
        <translation>%1 überschreiben?</translation>
    </message>
    <message>
        <location line="+0"/>
        <source> and </source>
        <translation> und </translation>
    </message>
    <message>
        <location line="-125"/>
        <location line="+138"/>
        <source>Warning</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <location line="-138"/>
        <source>Note</source>
        <translation>Hinweis</translation>
    </message>
    <message>
        <location line="+139"/>
        <source>CUE sheets hold at most %1 tracks; most players will refuse this sheet.
Merge the %2 files with a CUE sheet of %2 tracks anyway?</source>
        <translation>CUE-Dateien fassen höchstens %1 Titel; die meisten Player werden diese CUE-Datei ablehnen.
Die %2 Dateien trotzdem mit einer CUE-Datei mit %2 Titeln zusammenfügen?</translation>
    </message>
    <message>
        <location line="+27"/>
        <source>; seams add %1 ms of silence</source>
        <translation>; die Nahtstellen fügen %1 ms Stille ein</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>; the seam&apos;s silence is unknown</source>
        <translation>; die Stille an der Nahtstelle ist unbekannt</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>; the seams&apos; silence is unknown</source>
        <translation>; die Stille an den Nahtstellen ist unbekannt</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>; seams add %1 ms of silence, unknown at 1 seam</source>
        <translation>; die Nahtstellen fügen %1 ms Stille ein, unbekannt an 1 Nahtstelle</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>; seams add %1 ms of silence, unknown at %2 seams</source>
        <translation>; die Nahtstellen fügen %1 ms Stille ein, unbekannt an %2 Nahtstellen</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>; 1 frame mended</source>
        <translation>; 1 Frame repariert</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>; %1 frames mended</source>
        <translation>; %1 Frames repariert</translation>
    </message>
    <message>
        <location line="+15"/>
        <source>%1 ms of silence</source>
        <translation>%1 ms Stille</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>silence unknown</source>
        <translation>Stille unbekannt</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>%1 → %2: %3</source>
        <translation>%1 → %2: %3</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>, 1 frame mended</source>
        <translation>, 1 Frame repariert</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>, %1 frames mended</source>
        <translation>, %1 Frames repariert</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>, gapless</source>
        <translation>, lückenlos</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>, not gapless: %1</source>
        <translation>, nicht lückenlos: %1</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Seams:
%1</source>
        <translation>Nahtstellen:
%1</translation>
    </message>
    <message>
        <location line="+16"/>
        <source>1 file joined</source>
        <translation>1 Datei zusammengefügt</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>%1 files joined</source>
        <translation>%1 Dateien zusammengefügt</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>%1, %2 without audio</source>
        <translation>%1, %2 ohne Audio</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Wrote %1: %2 KB, %3, %4</source>
        <translation>%1 geschrieben: %2 KB, %3, %4</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>; changed during the merge and analysed again before its copy: %1</source>
        <translation>; während des Zusammenfügens verändert und vor dem Kopieren neu analysiert: %1</translation>
    </message>
    <message>
        <location line="+11"/>
        <source>; 1 file converted</source>
        <translation>; 1 Datei umgewandelt</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>; %1 files converted</source>
        <translation>; %1 Dateien umgewandelt</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Converted to the output&apos;s format:
%1</source>
        <translation>In das Format der Ausgabedatei umgewandelt:
%1</translation>
    </message>
    <message>
        <location line="+20"/>
        <source>Merge stopped; the part joined so far was kept</source>
        <translation>Zusammenfügen abgebrochen; der bisher zusammengefügte Teil wurde behalten</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Merge aborted; no output was written</source>
        <translation>Zusammenfügen abgebrochen; es wurde keine Ausgabedatei geschrieben</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Merge failed after %1 was written</source>
        <translation>Zusammenfügen fehlgeschlagen, nachdem %1 geschrieben war</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Merge failed; no output was written</source>
        <translation>Zusammenfügen fehlgeschlagen; es wurde keine Ausgabedatei geschrieben</translation>
    </message>
    <message>
        <location line="+5"/>
        <source> (removed 1 temporary file left behind by a run that ended early)</source>
        <translation> (1 temporäre Datei eines vorzeitig beendeten Laufs entfernt)</translation>
    </message>
    <message>
        <location line="+1"/>
        <source> (removed %1 temporary files left behind by runs that ended early)</source>
        <translation> (%1 temporäre Dateien vorzeitig beendeter Läufe entfernt)</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>The files were merged into %1, but not everything could be written.</source>
        <translation>Die Dateien wurden zu %1 zusammengefügt, aber nicht alles konnte geschrieben werden.</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>The files could not be merged.</source>
        <translation>Die Dateien konnten nicht zusammengefügt werden.</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>%1 of %2 files</source>
        <translation>%1 von %2 Dateien</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>%1 and %2 % of the %3</source>
        <translation>%1 und %2 % der %3 Datei</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>The merge was stopped. %1 holds the part joined so far: %2.</source>
        <translation>Das Zusammenfügen wurde abgebrochen. %1 enthält den bisher zusammengefügten Teil: %2.</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>The files were merged into %1, without what could not be carried:</source>
        <translation>Die Dateien wurden zu %1 zusammengefügt, ohne das, was nicht übernommen werden konnte:</translation>
    </message>
    <message>
        <location filename="../ui/FMainPages.cpp" line="-21"/>
        <source>Output &amp;filename</source>
        <translation>&amp;Ausgabedatei</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Output filename</source>
        <translation>Ausgabedatei</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>The file the joined audio is written to</source>
        <translation>Die Datei, in die das zusammengefügte Audio geschrieben wird</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>...</source>
        <translation>...</translation>
    </message>
    <message>
        <location line="+1"/>
        <location line="+1"/>
        <source>Choose the output file</source>
        <translation>Ausgabedatei auswählen</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Opens a dialog to choose the file the joined audio is written to</source>
        <translation>Öffnet einen Dialog zur Wahl der Datei, in die das zusammengefügte Audio geschrieben wird</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>&amp;Merge files</source>
        <translation>&amp;Dateien zusammenfügen</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>&amp;Add files...</source>
        <translation>Dateien &amp;hinzufügen …</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>&amp;Remove File</source>
        <translation>Datei &amp;entfernen</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Rem&amp;ove all</source>
        <translation>A&amp;lle entfernen</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>&amp;Sort list</source>
        <translation>Liste &amp;sortieren</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>Split...</source>
        <translation>Teilen...</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Splits the selected file into pieces, without re-encoding</source>
        <translation>Teilt die ausgewählte Datei ohne Neukodierung in Stücke</translation>
    </message>
    <message>
        <location line="+15"/>
        <source>Move up</source>
        <translation>Nach oben</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Move the selected files one place up (Ctrl+Up)</source>
        <translation>Verschiebt die gewählten Dateien um eine Stelle nach oben (Strg+Pfeil hoch)</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Move down</source>
        <translation>Nach unten</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Move the selected files one place down (Ctrl+Down)</source>
        <translation>Verschiebt die gewählten Dateien um eine Stelle nach unten (Strg+Pfeil runter)</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Joins the listed files, in list order, into the output file</source>
        <translation>Fügt die aufgelisteten Dateien in der Reihenfolge der Liste zur Ausgabedatei zusammen</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Opens a dialog to add MP3 and MP2 files to the list (Ctrl+O)</source>
        <translation>Öffnet einen Dialog, um MP3- und MP2-Dateien zur Liste hinzuzufügen (Strg+O)</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Removes the selected files from the list (Delete)</source>
        <translation>Entfernt die gewählten Dateien aus der Liste (Entf)</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Removes every file from the list</source>
        <translation>Entfernt alle Dateien aus der Liste</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Sorts the list by file name</source>
        <translation>Sortiert die Liste nach Dateinamen</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Opens the selected file in the desktop&apos;s player</source>
        <translation>Öffnet die gewählte Datei im Player der Arbeitsumgebung</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>Files to merge</source>
        <translation>Zusammenzufügende Dateien</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>The input files in merge order. Shift and Ctrl select several; Ctrl+Up and Ctrl+Down or dragging move the selected files; Delete removes them</source>
        <translation>Die Eingabedateien in der Reihenfolge des Zusammenfügens. Umschalt und Strg wählen mehrere; Strg+Pfeil hoch, Strg+Pfeil runter oder Ziehen verschieben die gewählten Dateien; Entf entfernt sie</translation>
    </message>
    <message>
        <location line="+23"/>
        <source>Merge</source>
        <translation>Zusammenfügen</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>&amp;Tolerate errors in MPEG headers</source>
        <translation>Fehler in MPEG-Köpfen &amp;tolerieren</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Add ID3v&amp;1.1 tag to output file</source>
        <translation>ID3v&amp;1.1-Tag zur Ausgabedatei hinzufügen</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Add &amp;ID3v1 tag from first file to the output file</source>
        <translation>&amp;ID3v1-Tag der ersten Datei für die Ausgabedatei verwenden</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Always sort &amp;list</source>
        <translation>&amp;Liste immer sortieren</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Add ID3v&amp;2.3 tag to output file</source>
        <translation>ID3v&amp;2.3-Tag zur Ausgabedatei hinzufügen</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Add ID3&amp;v2 tag from first file to the output file</source>
        <translation>ID3&amp;v2-Tag der ersten Datei für die Ausgabedatei verwenden</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>&amp;Write a correct VBR header for the output</source>
        <translation>Korrekten VBR-Header für die Ausgabe &amp;schreiben</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Add c&amp;hapters to the ID3v2 tag</source>
        <translation>&amp;Kapitel zum ID3v2-Tag hinzufügen</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Sort numbers &amp;by value</source>
        <translation>Zahlen nach &amp;Wert sortieren</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>&quot;Track 2&quot; before &quot;Track 10&quot; when the list is sorted</source>
        <translation>„Track 2“ vor „Track 10“, wenn die Liste sortiert wird</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Convert files whose format &amp;differs</source>
        <translation>Dateien mit abweichendem &amp;Format umwandeln</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Files whose sampling rate, channel count, MPEG version or layer differs from the format most of the audio has are converted to it; the others are copied as they are</source>
        <translation>Dateien, deren Abtastrate, Kanalzahl, MPEG-Version oder Layer vom Format des größten Teils der Audiodaten abweicht, werden in dieses Format umgewandelt; die übrigen werden unverändert kopiert</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Gapless seams (re-encode a few frames at each &amp;join)</source>
        <translation>Lückenlose Nahtstellen (an &amp;jeder einige Frames neu kodieren)</translation>
    </message>
    <message>
        <location line="+16"/>
        <source>CUE sheet</source>
        <translation>CUE-Datei</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Create &amp;CUE sheet for output file</source>
        <translation>&amp;CUE-Datei zur Ausgabedatei erstellen</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Use &amp;filenames for track titles</source>
        <translation>&amp;Dateinamen als Titel der Tracks verwenden</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>&amp;Use ID3v1 tag for track titles</source>
        <translation>Titel der Tracks a&amp;us dem ID3v1-Tag</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>If available us&amp;e ID3v2 tag for track titles, else use ID3v1 tag</source>
        <translation>Titel der Tracks &amp;möglichst aus dem ID3v2-Tag, sonst aus dem ID3v1-Tag</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>MP3 Play</source>
        <translation>MP3 abspielen</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Launch associated program</source>
        <translation>Zugeordnetes Programm starten</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Use mediaplayer</source>
        <translation>Mediaplayer verwenden</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>Info</source>
        <translation>Info</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Varnholt — joins MPEG audio files without re-encoding</source>
        <translation>Varnholt – fügt MPEG-Audiodateien ohne Neukodierung zusammen</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Made by the Varnholt developers</source>
        <translation>Von den Varnholt-Entwicklern</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>Merge options</source>
        <translation>Optionen zum Zusammenfügen</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>How files are added and what the output gets</source>
        <translation>Wie Dateien hinzugefügt werden und was die Ausgabedatei erhält</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>CUE sheet options</source>
        <translation>Optionen der CUE-Datei</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Whether a CUE sheet is written beside the output, and its track titles</source>
        <translation>Ob neben der Ausgabedatei eine CUE-Datei geschrieben wird, und die Titel ihrer Tracks</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Playing</source>
        <translation>Abspielen</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>How &quot;Play&quot; opens a file</source>
        <translation>Wie „Abspielen“ eine Datei öffnet</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>About</source>
        <translation>Über das Programm</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>The program&apos;s version and makers</source>
        <translation>Version und Urheber des Programms</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Adds files in which no valid MPEG audio is found as well</source>
        <translation>Nimmt auch Dateien auf, in denen kein gültiges MPEG-Audio gefunden wird</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Appends an ID3v1.1 tag with the tag fields&apos; values to the output</source>
        <translation>Hängt an die Ausgabedatei einen ID3v1.1-Tag mit den Werten der Tag-Felder an</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Takes the output&apos;s ID3v1 tag from the first file in place of the tag fields</source>
        <translation>Übernimmt den ID3v1-Tag der Ausgabedatei aus der ersten Datei statt aus den Tag-Feldern</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Sorts the list by file name after every add</source>
        <translation>Sortiert die Liste nach jedem Hinzufügen nach Dateinamen</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Puts an ID3v2.3 tag with the tag fields&apos; values before the output</source>
        <translation>Stellt der Ausgabedatei einen ID3v2.3-Tag mit den Werten der Tag-Felder voran</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Takes the output&apos;s ID3v2 tag from the first file in place of the tag fields</source>
        <translation>Übernimmt den ID3v2-Tag der Ausgabedatei aus der ersten Datei statt aus den Tag-Feldern</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Gives the output one header frame that describes all of it, so that players show the right play time</source>
        <translation>Gibt der Ausgabedatei einen Header-Frame, der sie ganz beschreibt, damit Player die richtige Spieldauer anzeigen</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Adds one chapter per input file to the output&apos;s ID3v2 tag</source>
        <translation>Fügt dem ID3v2-Tag der Ausgabedatei ein Kapitel je Eingabedatei hinzu</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Where both files of a seam have a LAME tag and one format, encodes the last frames of one and the first of the next again without the silence the encoder added, so that the seam adds no gap; needs the correct VBR header</source>
        <translation>Wo beide Dateien einer Nahtstelle ein LAME-Tag und dasselbe Format haben, werden die letzten Frames der einen und die ersten der nächsten ohne die vom Encoder eingefügte Stille neu kodiert, sodass die Nahtstelle keine Lücke einfügt; erfordert den korrekten VBR-Header</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Writes a CUE sheet with one track per input beside the output</source>
        <translation>Schreibt neben die Ausgabedatei eine CUE-Datei mit einem Track je Eingabedatei</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>The CUE sheet&apos;s tracks are named after the input files</source>
        <translation>Die Tracks der CUE-Datei heißen wie die Eingabedateien</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>The CUE sheet&apos;s tracks take title and performer from the inputs&apos; ID3v1 tags</source>
        <translation>Die Tracks der CUE-Datei übernehmen Titel und Interpret aus den ID3v1-Tags der Eingabedateien</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>The CUE sheet&apos;s tracks take title and performer from the inputs&apos; ID3v2 tags, else from their ID3v1 tags</source>
        <translation>Die Tracks der CUE-Datei übernehmen Titel und Interpret aus den ID3v2-Tags der Eingabedateien, sonst aus ihren ID3v1-Tags</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>&quot;Play&quot; opens a file with the program the desktop associates with it</source>
        <translation>„Abspielen“ öffnet eine Datei mit dem Programm, das ihr die Arbeitsumgebung zuordnet</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Not available</source>
        <translation>Nicht verfügbar</translation>
    </message>
</context>
<context>
    <name>varnholt::TSilenceOptions</name>
    <message>
        <location filename="../ui/SilenceOptions.cpp" line="+45"/>
        <source>&amp;Pause between files:</source>
        <translation>&amp;Pause zwischen Dateien:</translation>
    </message>
    <message>
        <location line="+6"/>
        <source> s</source>
        <translation> s</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Pause between files</source>
        <translation>Pause zwischen Dateien</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Seconds of silence put between every two files, in the output&apos;s own format</source>
        <translation>Sekunden Stille zwischen je zwei Dateien, im Format der Ausgabe</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>T&amp;rim silence at the ends of each file</source>
        <translation>Stille an den Enden jeder Datei entfe&amp;rnen</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Leaves out the frames at the start and end of each file that stay below the level</source>
        <translation>Lässt die Frames am Anfang und Ende jeder Datei weg, die unter dem Pegel bleiben</translation>
    </message>
    <message>
        <location line="+6"/>
        <source> dBFS</source>
        <translation> dBFS</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Silence level</source>
        <translation>Stillepegel</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Samples below this level count as silence when the ends are trimmed</source>
        <translation>Samples unter diesem Pegel gelten beim Kürzen der Enden als Stille</translation>
    </message>
    <message>
        <location line="+30"/>
        <source>; %1 s of silence trimmed from 1 file</source>
        <translation>; %1 s Stille aus 1 Datei entfernt</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>; %1 s of silence trimmed from %2 files</source>
        <translation>; %1 s Stille aus %2 Dateien entfernt</translation>
    </message>
    <message>
        <location line="+11"/>
        <source>%1: %2 ms at the start, %3 ms at the end</source>
        <translation>%1: %2 ms am Anfang, %3 ms am Ende</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Silence trimmed:
%1</source>
        <translation>Entfernte Stille:
%1</translation>
    </message>
</context>
<context>
    <name>varnholt::TTagEditorPanel</name>
    <message>
        <location filename="../ui/TagEditorPanel.cpp" line="+185"/>
        <location line="+64"/>
        <source>MP3 Info</source>
        <translation>MP3-Info</translation>
    </message>
    <message>
        <location line="-60"/>
        <location line="+63"/>
        <source>Show/Edit</source>
        <translation>Anzeigen/Bearbeiten</translation>
    </message>
    <message>
        <location line="-63"/>
        <source>ID3v&amp;1</source>
        <translation>ID3v&amp;1</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>ID3v&amp;2</source>
        <translation>ID3v&amp;2</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Take tags from t&amp;his file</source>
        <translation>Tags aus dieser Datei ü&amp;bernehmen</translation>
    </message>
    <message>
        <location line="+37"/>
        <source>The fields show the tags of the selected file until you change one of them. From then on they keep your values, also when you select another file, until &quot;Remove all&quot; or &quot;Take tags from this file&quot;.</source>
        <translation>Die Felder zeigen die Tags der gewählten Datei, bis Sie eines davon ändern. Ab dann behalten sie Ihre Werte, auch wenn Sie eine andere Datei wählen, bis „Alle entfernen“ oder „Tags aus dieser Datei übernehmen“.</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>Ar&amp;tist</source>
        <translation>&amp;Interpret</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>T&amp;itle</source>
        <translation>&amp;Titel</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>A&amp;lbum</source>
        <translation>Albu&amp;m</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Trac&amp;k</source>
        <translation>T&amp;rack</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>&amp;Year</source>
        <translation>&amp;Jahr</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>G&amp;enre</source>
        <translation>&amp;Genre</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>&amp;Comment</source>
        <translation>&amp;Kommentar</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>The tags of the file shown, as they will be written to the output, and the technical details of that file</source>
        <translation>Die Tags der angezeigten Datei, wie sie in die Ausgabedatei geschrieben werden, und die technischen Angaben dieser Datei</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Which tag the fields show and edit: the ID3v1 or the ID3v2 values</source>
        <translation>Welchen Tag die Felder anzeigen und bearbeiten: die ID3v1- oder die ID3v2-Werte</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>The fields show and edit the values of the output&apos;s ID3v1 tag</source>
        <translation>Die Felder zeigen und bearbeiten die Werte des ID3v1-Tags der Ausgabedatei</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>The fields show and edit the values of the output&apos;s ID3v2 tag</source>
        <translation>Die Felder zeigen und bearbeiten die Werte des ID3v2-Tags der Ausgabedatei</translation>
    </message>
    <message>
        <location line="+61"/>
        <source>%1, %2</source>
        <translation>%1, %2</translation>
    </message>
    <message>
        <location line="+38"/>
        <source>Cover: %1×%2</source>
        <translation>Titelbild: %1×%2</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Cover: size unknown</source>
        <translation>Titelbild: Größe unbekannt</translation>
    </message>
</context>
</TS>
