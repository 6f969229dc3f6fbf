// The texts of --help and --version.
#include "cli/HelpText.h"

#include "cli/Vocabulary.h"

#include <cstddef>
#include <iostream>

#ifndef NLDIFF_VERSION
#error "the build passes the project version as NLDIFF_VERSION"
#endif

namespace {

// The two keywords the usage text leaves out head their topics; the vocabulary names them.
// clang-format off
const char* const saTitleLines[] = {
    "Was der Verwendungstext nicht zeigt",
    "-----------------------------------",
    "",
};

// Printed right under the presmooth keyword line that printHelpTopics() takes from the vocabulary,
// so the keyword itself is not repeated here. The trailing empty string gives the blank line that
// separates this topic from the next one.
const char* const saPresmoothLines[] = {
    "  Direkt nach dem Datentyp, vor der Kommunikationsmethode: es wird nur die",
    "  lineare Vorglaettung mit Sigma ausgefuehrt (nur isotrope Filter).",
    "  Beispiel: 2d isotrop 0 0 0.004 linear grey presmooth binaryfile bild.raw 256 256",
    "",
};

// Printed under a heading built from the imageFile keyword and the two file arguments it takes. As
// with the presmooth topic, the final empty string ends the topic with a blank line.
const char* const saImageFileLines[] = {
    "  Kommunikation ueber Bilddateien: PNG, PGM/PPM, TIFF, JPEG, NIfTI (in 3D ein",
    "  TIFF mit mehreren Seiten oder ein NIfTI-Volumen). Die Abmessungen stehen in",
    "  der Datei und werden nicht angegeben: Dimension1 ist die Breite, Dimension2",
    "  die Hoehe, Dimension3 die Zahl der Seiten. grey braucht ein Bild mit einem",
    "  Kanal, die RGB-Typen eines mit drei Kanaelen. Das Format der Ausgabe folgt",
    "  aus ihrer Endung (.png, .pgm, .ppm, .pnm, .tif, .tiff, .jpg, .jpeg, .nii,",
    "  .nii.gz). Die Werte werden ungeskaliert gefiltert (8 Bit: 0 bis 255).",
    "  Gelesen werden PNG (grau, RGB, mit Alpha, Palette; 8 und 16 Bit), PGM/PPM",
    "  (binaer und Text, Maxval bis 65535), TIFF (ein oder drei Kanaele und",
    "  Alpha; 8, 16, 32 Bit ganzzahlig, 32 und 64 Bit Gleitkomma; Streifen oder",
    "  Kacheln; BigTIFF), JPEG (grau und farbig, auch progressiv; die",
    "  EXIF-Ausrichtung wird beim Lesen angewandt) und NIfTI-1 und -2 (2D und 3D,",
    "  ganze Zahlen mit und ohne Vorzeichen, Gleitkomma; scl_slope und scl_inter",
    "  werden nicht angewandt). Die Ausgabe hat den Werttyp der Eingabe, wo ihr",
    "  Format ihn fasst: ein Gleitkomma-TIFF wird Bit fuer Bit ein",
    "  Gleitkomma-TIFF; ein NIfTI aus einem NIfTI behaelt dessen Kopf. JPEG wird",
    "  mit Qualitaet 95 geschrieben. Ganzzahlige Ausgaben werden gerundet und auf",
    "  ihren Bereich begrenzt; eine Warnung nennt die Zahl der begrenzten Werte",
    "  und der NaN-Werte. Ein Alphakanal wird nicht gefiltert, sondern uebernommen",
    "  (PGM/PPM, JPEG und NIfTI lassen ihn weg). Die Ausgabe darf die Eingabedatei",
    "  ersetzen.",
    "  Beispiel fuer ein Bild von 512 Pixeln Breite:",
    "  2d isotrop 9.57e-6 4 0.00196 peronamalik 6.5e6 grey imagefile foto.png glatt.png",
    "",
};

// These topics carry their own heading lines, because no vocabulary keyword names them. The last
// line has no trailing empty string, so the help text ends without a blank line.
const char* const saOtherTopicLines[] = {
    "Einheiten",
    "  Die Gitterweite ist h = 1/(Dimension1 - 1) auf jeder Achse. Eine Schrittweite",
    "  von t Pixel^2 ist also t*h^2, ein Sigma von s Pixeln ist s*h. Gradienten sind",
    "  Differenzen pro h: eine Kante von K Grauwerten pro Pixel hat den Gradienten K/h.",
    "  Dimension1 ist die Achse, die in den Daten am schnellsten laeuft: bei zeilenweise",
    "  gespeicherten Bildern (PNG, TIFF, ImageMagick, NumPy in C-Ordnung) die Breite,",
    "  bei spaltenweise gespeicherten (MATLAB, Fortran) die Hoehe.",
    "",
    "Ausgabe",
    "  Bei binaryfile und asciifile steht das Ergebnis in filter.out (Farbe:",
    "  filterR.out, filterG.out, filterB.out) im Arbeitsverzeichnis, bei",
    "  binarystdinout und asciistdinout auf der Standardausgabe, bei imagefile in",
    "  der Ausgabedatei. Vorhandene Dateien werden erst ersetzt, wenn das Ergebnis",
    "  vollstaendig geschrieben ist.",
    "",
    "Rueckgabewerte",
    "  0  Der Auftrag wurde ausgefuehrt.",
    "  1  Der Auftrag konnte nicht ausgefuehrt werden (Eingabe nicht lesbar oder zu",
    "     kurz, Bilddatei passt nicht zum Auftrag, Schreibfehler, ein",
    "     Gleichungssystem nicht loesbar, Filterung instabil, zu wenig Speicher,",
    "     anisotrope Vorglaettung).",
    "  2  Die Befehlszeile wurde abgelehnt; der Bericht auf der Standardausgabe",
    "     nennt den Grund, eine Zeile auf der Standardfehlerausgabe das Argument.",
    "  Nach SIGINT, SIGTERM, SIGHUP oder SIGQUIT entfernt der Lauf seine temporaeren",
    "  Dateien und endet durch das Signal (in der Shell 128 + Signalnummer).",
    "",
    "Mehr in der Handbuchseite: man nldiff",
};
// clang-format on

template <std::size_t n> void printLines(const char* const (&saLines)[n]) {
    // The array reference lets the template deduce n, so each table is printed whole without a
    // separate count. An empty string comes out as a blank line.
    for (const char* sLine : saLines) {
        // A plain newline rather than std::endl avoids a flush per line. printHelpTopics() flushes
        // once after the last table.
        std::cout << sLine << '\n';
    }
}

} // namespace

// The order is fixed: the title first, then the presmooth and image-file topics with their
// headings, then the remaining topics. Each table assumes that the heading printed before it is
// already on the screen.
void printHelpTopics() {
    printLines(saTitleLines);
    // The heading comes from the vocabulary, so the help shows the same spelling the parser
    // accepts.
    std::cout << sPresmoothKeyword << '\n';
    printLines(saPresmoothLines);
    std::cout << rowOf(imageFile)->sKeyword << " Eingabedatei Ausgabedatei\n";
    printLines(saImageFileLines);
    printLines(saOtherTopicLines);
    // This is the only flush, since every line before it ends with a plain newline.
    std::cout.flush();
}

void printVersion() {
    // NLDIFF_VERSION comes from the build; the #error above stops compilation when it is absent.
    // std::endl ends the line and flushes it.
    std::cout << "nldiff " << NLDIFF_VERSION << std::endl;
}
