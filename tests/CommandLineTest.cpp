// The positional command line: the usage report for every rejected line, help and version, the
// parsers through their interface, and accepted lines running their job.
#include "main.h"
#include "support/Arguments.h"
#include "support/Fixtures.h"
#include "support/Rows.h"
#include "support/RunTool.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The usage text as the user sees it, line for line.
const std::string sUsageText =
    R"(Verwendung
----------

Der Uebersichtlichkeit halber werden die Aufrufparameter in verschiedene
Bloecke unterteilt. Die zu jedem Block gehoerenden Parameter werden unten
aufgelistet.

Dimension Filterkategorie Filtereigenschaften Diffusionstensor Eingabedaten

Dimension:
Hier ist eine Angabe erforderlich, die die Dimension der zu filternden Daten
festlegt. Moeglichkeiten: 2d, 3d

Filterkategorie:
Ein Parameter mit folgenden Moeglichkeiten und Bedeutungen
  isotrop   - Es wird ein isotroper Filter verwendet
  anisotrop - Es wird ein anisotroper Filter verwendet (Experimentell!)

Filtereigenschaften:
Parameter, die allgemein das Verhalten des Filters festlegen. Folgende Parameter
(in dieser Reihenfolge) sind erforderlich:
  StepSize       - Schrittbreite in der Zeit pro Iteration
  NoOfIterations - Anzahl an Iterationen, die berechnet werden
  Sigma          - Vorglaettungsparameter
  Rho            - Strukturparameter (nur fuer anisotrope Filter)

Diffusionstensor:
Parameter, welche die Eigenschaften des Diffusionsprozesses steuern. Fuer einen
isotropen Filter ist eine Diffusionsfunktion notwendig, fuer einen anisotropen
sind es zwei: Zuerst die Diffusionsfunktion in Kontrastrichtung, danach die
Diffusionsfunktion in Normalenrichtung. Eine Diffusionsfunktion wird dabei gegeben
durch den Namen der Funktion und Parameter. Die verschiedenen Moeglichkeiten (mit
jeweils der Anzahl notwendiger Parameter) sind:
  linear      (0 Parameter)
  hollmer     (1 Parameter, Originalfunktion aus der Diplomarbeit von Jasper
               Hollmer)
  peronamalik (1 Parameter)
  charbonnier (1 Parameter)
  tukey       (1 Parameter)
  fab         (2 Parameter)
  tv          (1 Parameter)
  bfb         (1 Parameter)
  weickert    (1 Parameter)

Eingabedaten:
Parameter, welche die Eingabedaten fuer den Filter festlegen. Zunaechst muss
die Art der Eingabeparameter festgelegt werden. Dazu ist eine Angabe noetig
wobei die folgenden Moeglichkeiten bestehen:
  grey               - Es wird ein grauer Filter verwendet
  RGBindependent     - Es wird ein RGB-Filter verwendet, der die drei
                       Farbkomponenten unabhaengig voneinander filtert.
  RGBaverageGradient - Ein RGB-Filter, der den Gradienten des arithmetischen
                       Mittels von R-, G- und B-Anteil benutzt.
  RGBnormGradients   - Ein RGB-Filter, der die (euklidische) Norm der drei
                       Gradienten von R, G und B benutzt
Anschliessend muss die Kommunikationsmethode und das Format festgelegt werden.
  binarystdinout - Kommunikation im Binaerformat ueber die Standard Ein-/Aus-
                   gabe
  asciistdinout  - Kommunikation im ASCII-Format ueber die Standard Ein-/Aus-
                   gabe
  binaryfile     - Kommunikation im Binaerformat ueber Dateien
  asciifile      - Kommunikation im ASCII-Format ueber Dateien
Werden Dateien benutzt, so muessen diese nun angegeben werden. Die Dimensionsangaben
muessen stets ggf. nach den Dateinamen folgen
Wird ein grauer Filter verwendet, so ist nur ein Dateiname
  InputFile
erforderlich, wird hingegen ein RGB Filter verwendet, so sind drei Dateinamen
anzugeben:
  InputFileR - Rotanteil der Eingabedaten
  InputFileG - Gruenanteil der Eingabedaten
  InputFileB - Blauanteil der Eingabedaten
Das Format der Eingabedaten ist immer gleich: Ein passend als Vektor kodiertes Bild.
Im Anschluss an die Dateinamen ist die Dimension des Eingabebildes anzugeben.
Wird in 2D gefiltert, so sind dazu die Angaben
  Dimension1  - Ueblicherweise die Hoehe des Bildes in Pixeln (Kodierungsabhaengig)
  Dimension2  - Ueblicherweise die Breite des Bildes in Pixeln (Kodierungsabhaengig)
erforderlich. Wird dagegen in 3D gefiltert, so werden folgende Angaben benoetigt:
  Dimension1  - Ueblicherweise die Hoehe des Bildes in Pixeln (Kodierungsabhaengig)
  Dimension2  - Ueblicherweise die Breite des Bildes in Pixeln (Kodierungsabhaengig)
  Dimension3  - Ueblicherweise die Tiefe des Bildes in Pixeln (Kodierungsabhaengig)

Beispielaufrufe
--------------

2d isotrop 5e-8 40 0.0001 hollmer 7.5 grey binaryfile path/to/input/file 640 480

In diesem Aufruf wird ein 2D-Graubild "path/to/input/file" der Abmessung
640x480 mit einem isotropen Filter mit Schrittweite 5e-8 und 40 Iterationen
mit dem Vorglaettungsparameter 0.0001 gefiltert. Die Diffusion wird dabei von
der Funktion "hollmer" aus der Diplomarbeit mit einem Parameter Lambda=7.5
gesteuert.

2d anisotrop 5e-8 40 0.0001 0.0005 hollmer 7.5 linear grey binaryfile path/to/input/file 232 896

Beispiel dafuer dass im anisotropen Fall zwei Diffusionsfunktionen benoetigt werden.
In Kontrastrichtung wird hier erneut die Funktion "hollmer" mit einem Parameter
Lambda=7.5 verwendet, in Normalenrichtung hingegen ein linearer Filter. Das ist
im Wesentlichen der von Weickert in "Anisotropic Diffusion in Image Processing"
vorgeschlagene Diffusionstensor im anisotropen Fall.

)";

// Walks sText line by line and keeps the most recent line that has at least one character, so
// trailing blank lines are skipped; for "a\nb\n\n" it returns "b", and an empty or all-blank text
// returns an empty string. getline drops the '\n' but would keep a '\r'.
std::string lastNonEmptyLine(const std::string& sText) {
    std::istringstream lines(sText);
    std::string sLine, sLast;
    while (std::getline(lines, sLine)) {
        if (!sLine.empty()) {
            sLast = sLine;
        }
    }
    return sLast;
}

// ---- Every rejected command line: one table, run through the program itself. ----

struct RejectedCase {
    // Label of the row, handed to rowName as the name generator when the suite is instantiated.
    const char* sName;
    // Arguments after the program name; an empty vector runs the tool with no arguments at all.
    std::vector<std::string> vsArguments;
    // Exact text that must follow the error prefix in stdout and must also be the report's last
    // non-empty line.
    std::string sMessage;
};

// Suffixes joined to a parameter name: sNonNegative goes with the filter properties StepSize,
// Sigma and Rho, while sPositive goes with the Lambda, Lambda1 and Lambda2 parameters of diffusion
// functions.
const std::string sNonNegative = " muss eine endliche Zahl groesser oder gleich 0 sein";
const std::string sPositive = " muss eine endliche Zahl groesser als 0 sein";
// One message covers every dimension below 2, whether the word was 1, negative, or text that
// converts to 0.
const std::string sTooSmall = "Bilddimensionen ungueltig: Jede Dimension muss mindestens 2 sein";

// In these rows the fault reported is the first one met reading left to right, and words convert
// by numeric prefix, so a shifted word becomes 0 rather than an error. Traces: in sigma_left_out
// "hollmer" fills Sigma as 0 and "7.5" is read as the function name; "grey" becomes fab's Lambda2
// = 0; "x12" gives a dimension of 0; 65536*32768 = 2147483648, one past INT_MAX; 99999999999
// saturates to INT_MAX, and INT_MAX*2*2 is larger still.
const RejectedCase aRejected[] = {
    {"no_arguments", {}, "Dimensionsangabe fehlt"},
    {"dimension_upper_case", words({"2D"}), "Ungueltige Dimensionsangabe"},
    {"dimension_unknown", words({"4d", "isotrop"}), "Ungueltige Dimensionsangabe"},
    {"category_missing", words({"2d"}), "Filterkategorie fehlt"},
    {"category_upper_case", words({"2d", "Isotrop"}), "Ungueltige Filterkategorie"},
    {"anisotropic_3d", words({"3d", "anisotrop", "1", "1", "0", "0", "linear", "linear"}),
     "Im Moment koennen nur isotrope Filter 3D-Daten verarbeiten"},
    {"isotropic_properties_short", words({"2d", "isotrop", "1e-3", "4"}),
     "Allgemeine Filtereigenschaften: Zu wenige Parameter"},
    {"anisotropic_properties_short", words({"2d", "anisotrop", "1e-3", "4", "0.1"}),
     "Allgemeine Filtereigenschaften: Zu wenige Parameter"},
    {"function_missing", words({"2d", "isotrop", "1e-3", "4", "0.1"}),
     "Diffusionsfunktion: Zu wenige Parameter"},
    {"function_upper_case", words({"2d", "isotrop", "1e-3", "4", "0.1", "Linear", "grey"}),
     "Diffusionsfunktion: Unbekannter Funktionsname"},
    {"sigma_left_out",
     words({"2d", "isotrop", "5e-8", "40", "hollmer", "7.5", "grey", "binaryfile", "f", "640",
            "480"}),
     "Diffusionsfunktion: Unbekannter Funktionsname"},
    {"second_function_missing",
     words({"2d", "anisotrop", "1e-3", "4", "0.1", "0.2", "hollmer", "7.5"}),
     "Diffusionsfunktion: Zu wenige Parameter"},
    {"hollmer_short", words({"2d", "isotrop", "1e-3", "4", "0.1", "hollmer"}),
     "Diffusionsfunktion hollmer: Zu wenige Parameter"},
    {"peronamalik_short", words({"2d", "isotrop", "1e-3", "4", "0.1", "peronamalik"}),
     "Diffusionsfunktion peronamalik: Zu wenige Parameter"},
    {"charbonnier_short", words({"2d", "isotrop", "1e-3", "4", "0.1", "charbonnier"}),
     "Diffusionsfunktion charbonnier: Zu wenige Parameter"},
    {"tukey_short", words({"2d", "isotrop", "1e-3", "4", "0.1", "tukey"}),
     "Diffusionsfunktion tukey: Zu wenige Parameter"},
    {"fab_short", words({"2d", "isotrop", "1e-3", "4", "0.1", "fab", "1.5"}),
     "Diffusionsfunktion fab: Zu wenige Parameter"},
    {"tv_short", words({"2d", "isotrop", "1e-3", "4", "0.1", "tv"}),
     "Diffusionsfunktion tv: Zu wenige Parameter"},
    {"bfb_short", words({"2d", "isotrop", "1e-3", "4", "0.1", "bfb"}),
     "Diffusionsfunktion bfb: Zu wenige Parameter"},
    {"weickert_short", words({"2d", "isotrop", "1e-3", "4", "0.1", "weickert"}),
     "Diffusionsfunktion weickert: Zu wenige Parameter"},
    {"data_type_missing", words({"2d", "isotrop", "1e-3", "4", "0.1", "linear"}),
     "Datentyp der Eingabedaten fehlt"},
    {"data_type_upper_case", words({"2d", "isotrop", "1e-3", "4", "0.1", "linear", "Grey"}),
     "Ungueltiger Datentyp fuer Eingabedaten"},
    {"linear_takes_no_parameter",
     words({"2d", "isotrop", "1e-3", "4", "0.1", "linear", "7.5", "grey"}),
     "Ungueltiger Datentyp fuer Eingabedaten"},
    {"anisotropic_colour",
     words({"2d", "anisotrop", "1e-3", "4", "0.1", "0.2", "linear", "linear", "RGBindependent"}),
     "Im Moment koennen nur isotrope Filter Farbdaten verarbeiten"},
    {"ends_after_data_type", words({"2d", "isotrop", "1e-3", "4", "0.1", "linear", "grey"}),
     "Pfad zur Bilddatei fehlt."},
    {"ends_after_presmooth",
     words({"2d", "isotrop", "1e-3", "4", "0.1", "linear", "grey", "presmooth"}),
     "Pfad zur Bilddatei fehlt."},
    {"grey_file_name_missing",
     words({"2d", "isotrop", "1e-3", "4", "0.1", "linear", "grey", "binaryfile"}),
     "Pfad zur Bilddatei fehlt."},
    {"format_upper_case",
     words({"2d", "isotrop", "1e-3", "4", "0.1", "linear", "grey", "BinaryFile", "f", "4", "4"}),
     "Eingabedaten: Unbekanntes Dateiformat"},
    {"presmooth_twice",
     words({"2d", "isotrop", "1e-3", "4", "0.1", "linear", "grey", "presmooth", "presmooth",
            "binaryfile", "f", "4", "4"}),
     "Eingabedaten: Unbekanntes Dateiformat"},
    {"usage_example_as_printed_before",
     words({"2d", "isotrop", "5e-8", "40", "0.0001", "hollmer", "7.5", "grey", "path/to/input/file",
            "640", "480"}),
     "Eingabedaten: Unbekanntes Dateiformat"},
    {"colour_file_names_short",
     words(
         {"2d", "isotrop", "1e-3", "4", "0.1", "linear", "RGBindependent", "binaryfile", "a", "b"}),
     "Pfade zu den Bilddateien fehlen."},
    {"colour_dimensions_missing",
     words({"2d", "isotrop", "1e-3", "4", "0.1", "linear", "RGBnormGradients", "binaryfile", "r",
            "g", "b"}),
     "Bilddimensionen fehlen"},
    {"2d_one_dimension",
     words({"2d", "isotrop", "1e-3", "4", "0.1", "linear", "grey", "asciistdinout", "4"}),
     "Bilddimensionen fehlen"},
    {"3d_two_dimensions",
     words({"3d", "isotrop", "1e-3", "4", "0.1", "linear", "grey", "asciistdinout", "4", "4"}),
     "Bilddimensionen fehlen"},
    {"dimension_one",
     words({"2d", "isotrop", "1e-3", "4", "0.1", "linear", "grey", "asciistdinout", "1", "4"}),
     sTooSmall},
    {"dimension_zero_from_word",
     words({"2d", "isotrop", "1e-3", "4", "0.1", "linear", "grey", "asciistdinout", "4", "x12"}),
     sTooSmall},
    {"dimension_negative",
     words({"2d", "isotrop", "1e-3", "4", "0.1", "linear", "grey", "asciistdinout", "-4", "4"}),
     sTooSmall},
    {"third_dimension_one",
     words({"3d", "isotrop", "1e-3", "4", "0.1", "linear", "grey", "asciistdinout", "4", "4", "1"}),
     sTooSmall},
    {"pixel_count_beyond_int",
     words({"2d", "isotrop", "1e-3", "4", "0.1", "linear", "grey", "asciistdinout", "65536",
            "32768"}),
     "Bilddimensionen ungueltig: Die Pixelanzahl ist groesser als 2147483647"},
    {"pixel_count_saturated_dimension",
     words({"3d", "isotrop", "1e-3", "4", "0.1", "linear", "grey", "asciistdinout", "99999999999",
            "2", "2"}),
     "Bilddimensionen ungueltig: Die Pixelanzahl ist groesser als 2147483647"},
    {"fab_takes_the_data_type_as_parameter",
     words(
         {"2d", "isotrop", "1e-3", "4", "0.1", "fab", "1.5", "grey", "binaryfile", "f", "4", "4"}),
     "Diffusionsfunktion fab: Parameter Lambda2" + sPositive},
    {"lambda_zero", words({"2d", "isotrop", "1e-3", "4", "0.1", "tv", "0", "grey"}),
     "Diffusionsfunktion tv: Parameter Lambda" + sPositive},
    {"lambda_negative", words({"2d", "isotrop", "1e-3", "4", "0.1", "hollmer", "-7.5", "grey"}),
     "Diffusionsfunktion hollmer: Parameter Lambda" + sPositive},
    {"lambda_not_a_number", words({"2d", "isotrop", "1e-3", "4", "0.1", "bfb", "nan", "grey"}),
     "Diffusionsfunktion bfb: Parameter Lambda" + sPositive},
    {"lambda_infinite", words({"2d", "isotrop", "1e-3", "4", "0.1", "weickert", "inf", "grey"}),
     "Diffusionsfunktion weickert: Parameter Lambda" + sPositive},
    {"fab_first_lambda_word", words({"2d", "isotrop", "1e-3", "4", "0.1", "fab", "x", "2"}),
     "Diffusionsfunktion fab: Parameter Lambda1" + sPositive},
    {"anisotropic_second_lambda",
     words({"2d", "anisotrop", "1e-3", "4", "0.1", "0.2", "linear", "tukey", "-1", "grey"}),
     "Diffusionsfunktion tukey: Parameter Lambda" + sPositive},
    {"step_size_negative", words({"2d", "isotrop", "-1e-3", "4", "0.1", "linear"}),
     "Allgemeine Filtereigenschaften: StepSize" + sNonNegative},
    {"step_size_nan", words({"2d", "isotrop", "nan", "4", "0.1", "linear"}),
     "Allgemeine Filtereigenschaften: StepSize" + sNonNegative},
    {"sigma_infinite", words({"2d", "isotrop", "1e-3", "4", "inf", "linear"}),
     "Allgemeine Filtereigenschaften: Sigma" + sNonNegative},
    {"rho_negative", words({"2d", "anisotrop", "1e-3", "4", "0.1", "-0.5", "linear", "linear"}),
     "Allgemeine Filtereigenschaften: Rho" + sNonNegative},
};

// Fixture with no state of its own; each row of aRejected becomes one instance of the test below.
class RejectedCommandLine : public testing::TestWithParam<RejectedCase> {};

// A rejected line must give exit status 2, one line on stderr, the error prefix with the message,
// the full usage text, the message as the last line, and no files.
TEST_P(RejectedCommandLine, PrintsTheReportAndExitsWithTwo) {
    const RejectedCase& c = GetParam();
    // Each row gets a fresh empty directory, so the last check can prove the tool created nothing,
    // even for rows that name a file such as "f".
    TemporaryDirectory directory;
    // The arguments are given to the tool together with the fresh directory.
    const ToolResult result = runTool(c.vsArguments, directory.path());
    EXPECT_EQ(result.iExitStatus, 2);
    // One line naming the argument; which one is checked in ArgumentHintTest.
    EXPECT_EQ(result.sStderr.rfind("nldiff: Argument ", 0), 0u) << result.sStderr;
    // The first newline must also be the last character, so stderr holds exactly one line and that
    // line ends in '\n'.
    EXPECT_EQ(result.sStderr.find('\n'), result.sStderr.size() - 1) << result.sStderr;
    // The message sits on its own line after the prefix and is followed by a blank line; only the
    // first 300 characters are printed on failure to keep the log short.
    EXPECT_NE(result.sStdout.find("\nFehler in den Aufrufparametern: " + c.sMessage + "\n\n"),
              std::string::npos)
        << result.sStdout.substr(0, 300);
    // The report must end with the bare message; the blank line after it is skipped by
    // lastNonEmptyLine.
    EXPECT_EQ(lastNonEmptyLine(result.sStdout), c.sMessage);
    // The whole usage text, unchanged, must appear somewhere in stdout.
    EXPECT_NE(result.sStdout.find(sUsageText), std::string::npos);
    // is_empty on the directory fails if the tool wrote anything there.
    EXPECT_TRUE(std::filesystem::is_empty(directory.path())) << "nothing may be written";
}

// rowName<RejectedCase> is passed as the parameter name generator for the instances.
INSTANTIATE_TEST_SUITE_P(EveryMessage, RejectedCommandLine, testing::ValuesIn(aRejected),
                         rowName<RejectedCase>);

// With no arguments the tool rejects the line at the first check, which gives one fixed report
// whose full layout is compared here.
TEST(ErrorReport, HasTitleMessageUsageAndClosingMessageInThisOrder) {
    TemporaryDirectory directory;
    const ToolResult result = runTool({}, directory.path());
    const std::string& sOut = result.sStdout;
    // The title is everything before the first newline; its wording is not checked, only that it
    // is not empty.
    const size_t iTitleEnd = sOut.find('\n');
    ASSERT_NE(iTitleEnd, std::string::npos);
    EXPECT_GT(iTitleEnd, 0u) << "a title line comes first";
    // After the title line the output must be, byte for byte: a blank line, the error line, a
    // blank line, the usage text, then a closing section with underline, the message again and a
    // final blank line. Comparing the whole remainder means any extra output fails.
    const std::string sExpectedBody =
        "\nFehler in den Aufrufparametern: Dimensionsangabe fehlt\n\n" + sUsageText +
        "Fehlermeldung:\n--------------\nDimensionsangabe fehlt\n\n";
    EXPECT_EQ(sOut.substr(iTitleEnd + 1), sExpectedBody);
    // The error report must not mention the presmooth option; that word belongs only to the full
    // help below.
    EXPECT_EQ(sOut.find("presmooth"), std::string::npos);
}

// ---- Help and version, each only as the sole argument. ----

// --help and -h lead with the front end (FrontEndTest); the positional form's help has its own
// option.
TEST(Help, PrintsTheUsageTextThenWhatItLeavesOut) {
    // Each spelling of the positional help runs against a fresh directory and must leave it empty.
    for (const char* sOption : {"--help-positional"}) {
        TemporaryDirectory directory;
        const ToolResult result = runTool({sOption}, directory.path());
        EXPECT_EQ(result.iExitStatus, 0) << sOption;
        EXPECT_EQ(result.sStderr, "") << sOption;
        // ASSERT stops this iteration if the usage text is not at position 0, since the substr
        // below would then cut the wrong text.
        ASSERT_EQ(result.sStdout.rfind(sUsageText, 0), 0u) << sOption << ": usage text first";
        // Everything after the usage text is the supplement; each topic below must appear there,
        // not only inside the usage text.
        const std::string sRest = result.sStdout.substr(sUsageText.size());
        for (const char* sTopic : {"presmooth", "imagefile Eingabedatei Ausgabedatei", "Breite",
                                   "Rueckgabewerte", "  2  "}) {
            EXPECT_NE(sRest.find(sTopic), std::string::npos) << sOption << ": " << sTopic;
        }
        // Printing help must not create any file.
        EXPECT_TRUE(std::filesystem::is_empty(directory.path()));
    }
}

// stdout must be exactly "nldiff ", the NLDIFF_PROJECT_VERSION macro and a newline, with nothing
// on stderr.
TEST(Version, PrintsTheProjectVersion) {
    TemporaryDirectory directory;
    const ToolResult result = runTool({"--version"}, directory.path());
    EXPECT_EQ(result.iExitStatus, 0);
    EXPECT_EQ(result.sStdout, std::string("nldiff ") + NLDIFF_PROJECT_VERSION + "\n");
    EXPECT_EQ(result.sStderr, "");
}

// Help and version words count only when they are the sole argument; otherwise the positional
// parser reads them and rejects them. For "--help 2d" and "--version x" the first word is not a
// dimension, for "2d --help" the second word is not a category, and "-H" differs in case.
TEST(HelpAndVersion, AreJobArgumentsAnywhereElse) {
    const std::vector<std::string> aLines[] = {words({"--help", "2d"}), words({"2d", "--help"}),
                                               words({"-H"}), words({"--version", "x"})};
    for (const std::vector<std::string>& vsArguments : aLines) {
        TemporaryDirectory directory;
        const ToolResult result = runTool(vsArguments, directory.path());
        // vsArguments[0] in the failure text shows which line failed.
        EXPECT_EQ(result.iExitStatus, 2) << vsArguments[0];
        EXPECT_NE(result.sStdout.find("Fehler in den Aufrufparametern"), std::string::npos);
    }
}

// ---- The parsers through their interface. ----

TEST(Parsers, WalkTheExampleCommandLineWithTheDocumentedCounts) {
    // The usage example with asciifile as the format, so the line is complete and valid.
    ArgumentVector args(words({"2d", "isotrop", "5e-8", "40", "0.0001", "hollmer", "7.5", "grey",
                               "asciifile", "path/to/input/file", "640", "480"}));
    // Local copies of argc and argv; advance moves them past the words a parser used, so each
    // parser sees only what remains.
    int argc = args.count();
    char** argv = args.values();
    parCommon common{};
    parFilter filter{};
    parDifftensor tensor{};
    parInput input{};
    // Captures std::cout so the checks below can require that successful parsing prints nothing.
    StreamCapture capture(std::cout);
    // Returns its argument unchanged, so the count a parser reports can be checked and used to
    // advance in one expression.
    auto advance = [&](int iUsed) {
        argc -= iUsed;
        argv += iUsed;
        return iUsed;
    };
    // Counts add up to all 12 words: dimension 1, category 1, three isotropic properties without
    // Rho, function name plus one lambda, data type 1, then format, one file name and two
    // dimensions.
    EXPECT_EQ(advance(getDimensions(argc, argv, common.iDimensions)), 1);
    EXPECT_EQ(advance(getCategory(argc, argv, common.iDimensions, common.iFilterCategory)), 1);
    EXPECT_EQ(advance(getCommonFilterParameters(argc, argv, common.iFilterCategory, filter)), 3);
    EXPECT_EQ(advance(getDiffTensor(argc, argv, common.iFilterCategory, tensor)), 2);
    EXPECT_EQ(advance(getDataType(argc, argv, common.iFilterCategory, input)), 1);
    // The input block is last, so the pointer is not advanced past it.
    EXPECT_EQ(getInputParams(argc, argv, common.iDimensions, input.dataType, input), 4);
    EXPECT_EQ(capture.text(), "");

    EXPECT_EQ(common.iDimensions, D2);
    EXPECT_EQ(common.iFilterCategory, isotrop);
    EXPECT_EQ(filter.dTimeStep, 5e-8);
    EXPECT_EQ(filter.iIterations, 40);
    EXPECT_EQ(filter.dSigma, 0.0001);
    EXPECT_EQ(tensor.isotropicFunction.iFunctionType, hollmer);
    EXPECT_EQ(tensor.isotropicFunction.dLambda1, 7.5);
    EXPECT_EQ(input.dataType, grey);
    EXPECT_EQ(input.fileFormat, asciiFile);
    EXPECT_EQ(input.sFileNameGrey, "path/to/input/file");
    EXPECT_EQ(input.iDimension1, 640);
    EXPECT_EQ(input.iDimension2, 480);
    // The streamed message states the rule that 2D must not set the third dimension.
    EXPECT_EQ(input.iDimension3, 0) << "2D leaves the third dimension unset";
    // iResolution is the product of the dimensions: 640 * 480 = 307200.
    EXPECT_EQ(input.iResolution, 640 * 480);
}

// Each parser is called on its own block, without the words before it.
TEST(Parsers, AnisotropicTensorTakesContrastThenNormalFunction) {
    // "fab" takes two lambdas and "linear" none, so 4 words are used and "grey" is left for the
    // next parser.
    ArgumentVector args(words({"fab", "1.5", "3", "linear", "grey"}));
    parDifftensor tensor{};
    EXPECT_EQ(getDiffTensor(args.count(), args.values(), anisotrop, tensor), 4);
    EXPECT_EQ(tensor.anisotropicFunction1.iFunctionType, fab);
    EXPECT_EQ(tensor.anisotropicFunction1.dLambda1, 1.5);
    EXPECT_EQ(tensor.anisotropicFunction1.dLambda2, 3.0);
    EXPECT_EQ(tensor.anisotropicFunction2.iFunctionType, linear);

    // Anisotropic properties take Rho as a fourth number after Sigma, so "linear" is left unread.
    ArgumentVector rho(words({"1e-3", "4", "0.1", "0.5", "linear"}));
    parFilter filter{};
    EXPECT_EQ(getCommonFilterParameters(rho.count(), rho.values(), anisotrop, filter), 4);
    EXPECT_EQ(filter.dRho, 0.5);
}

// One row: the step size and iteration words, and the values they must turn into.
struct ConversionCase {
    const char* sName;
    const char* sStepSize;
    const char* sIterations;
    double dStepSize;
    int iIterations;
};

// Rows pin the conversion rules: a leading number is kept and any text after it ignored, a word
// with no leading number gives 0, leading white space and signs are accepted, and integers beyond
// the int range saturate to INT_MAX or INT_MIN instead of wrapping.
const ConversionCase aConversions[] = {
    {"plain", "0.25", "12", 0.25, 12},
    {"trailing_text", "7.5abc", "12abc", 7.5, 12},
    {"no_number", "abc", "abc", 0.0, 0},
    {"leading_text", "x1", "x12", 0.0, 0},
    {"leading_white_space", "  2", " \t7", 2.0, 7},
    {"signs", "+1e-3", "-3", 1e-3, -3},
    {"saturates_high", "1", "99999999999", 1.0, INT_MAX},
    {"saturates_low", "1", "-99999999999", 1.0, INT_MIN},
    {"int_limits", "1", "-2147483648", 1.0, INT_MIN},
};

class NumberConversion : public testing::TestWithParam<ConversionCase> {};

TEST_P(NumberConversion, TakesTheNumericPrefix) {
    const ConversionCase& c = GetParam();
    // "0" fills Sigma so that the isotropic block has its three words.
    ArgumentVector args(words({c.sStepSize, c.sIterations, "0"}));
    parFilter filter{};
    // Three words are used even when none of them is a number, because conversion never fails.
    EXPECT_EQ(getCommonFilterParameters(args.count(), args.values(), isotrop, filter), 3);
    EXPECT_EQ(filter.dTimeStep, c.dStepSize);
    EXPECT_EQ(filter.iIterations, c.iIterations);
}

INSTANTIATE_TEST_SUITE_P(AtofAtoi, NumberConversion, testing::ValuesIn(aConversions),
                         rowName<ConversionCase>);

// One row for the input block: dimension and data type chosen earlier, the words, the count that
// must be used, and the expected format, names and pixel count.
struct InputCase {
    const char* sName;
    dimension iDimension;
    datatype dataType;
    std::vector<std::string> vsArguments;
    // Number of words the block must report using.
    int iConsumed;
    fileformat fileFormat;
    // Expected file names; empty where the format and data type read none.
    std::string sGrey, sR, sG, sB;
    // Product of the dimensions that must be stored.
    int iResolution;
};

// Stream formats read no file names, a grey file form reads one name, and a colour file form reads
// three in R, G, B order. Words after the dimensions are left unread, so grey_file uses 4 of 5
// words. Pixel counts: 3*5 = 15, 2*3*4 = 24, and 12*3 = 36 with "12abc" read as 12.
const InputCase aInputs[] = {
    {"grey_stream_reads_no_name", D2, grey, words({"asciistdinout", "640", "480"}), 3,
     asciiStdinout, "", "", "", "", 640 * 480},
    {"colour_stream_reads_no_names", D2, rgbIndependent, words({"binarystdinout", "3", "5"}), 3,
     binaryStdinout, "", "", "", "", 15},
    {"grey_file", D2, grey, words({"binaryfile", "in", "3", "5", "extra"}), 4, binaryFile, "in", "",
     "", "", 15},
    {"colour_files_in_order", D3, rgbNormGradients,
     words({"asciifile", "r", "g", "b", "2", "3", "4"}), 7, asciiFile, "", "r", "g", "b", 24},
    {"dimensions_with_text", D2, grey, words({"asciistdinout", "12abc", "3"}), 3, asciiStdinout, "",
     "", "", "", 36},
};

class InputBlock : public testing::TestWithParam<InputCase> {};

TEST_P(InputBlock, ConsumesNamesAndDimensions) {
    const InputCase& c = GetParam();
    ArgumentVector args(c.vsArguments);
    // Zero-initialised, so the names a row does not read stay empty and can be compared with "".
    parInput input{};
    EXPECT_EQ(getInputParams(args.count(), args.values(), c.iDimension, c.dataType, input),
              c.iConsumed);
    EXPECT_EQ(input.fileFormat, c.fileFormat);
    EXPECT_EQ(input.sFileNameGrey, c.sGrey);
    EXPECT_EQ(input.sFileNameR, c.sR);
    EXPECT_EQ(input.sFileNameG, c.sG);
    EXPECT_EQ(input.sFileNameB, c.sB);
    EXPECT_EQ(input.iResolution, c.iResolution);
}

INSTANTIATE_TEST_SUITE_P(Forms, InputBlock, testing::ValuesIn(aInputs), rowName<InputCase>);

// Out-of-range enumerator values must make a parser return -1 and print exactly one internal-error
// line on std::cout.
TEST(Parsers, UnknownEnumeratorsGiveTheInternalErrorLineOnly) {
    // The test relies on 7 matching no filtercat enumerator.
    const filtercat badCategory = static_cast<filtercat>(7);
    const struct {
        const char* sName;
        std::function<int(ArgumentVector&)> parse;
        const char* sLine;
    } aCases[] = {
        {"category in properties",
         [&](ArgumentVector& a) {
             parFilter f{};
             return getCommonFilterParameters(a.count(), a.values(), badCategory, f);
         },
         "Interner Fehler: Unbekannte Filterkategorie gewaehlt.\n"},
        {"category in tensor",
         [&](ArgumentVector& a) {
             parDifftensor t{};
             return getDiffTensor(a.count(), a.values(), badCategory, t);
         },
         "Interner Fehler: Unbekannte Filterkategorie gewaehlt.\n"},
        {"data type",
         [](ArgumentVector& a) {
             parInput i{};
             return getInputParams(a.count(), a.values(), D2, static_cast<datatype>(9), i);
         },
         "Interner Fehler: Unbekannter Datentyp gewaehlt.\n"},
        {"dimension",
         [](ArgumentVector& a) {
             parInput i{};
             return getInputParams(a.count(), a.values(), static_cast<dimension>(5), grey, i);
         },
         "Interner Fehler: Unbekannter Dimension fuer Eingabeparameter.\n"},
    };
    for (const auto& c : aCases) {
        // Arguments are rebuilt for every case so no parser sees words moved or changed by an
        // earlier one; the same words serve all cases, and the expected outcome comes from the bad
        // enumerator.
        ArgumentVector args(words({"binaryfile", "f", "4", "4", "linear", "x"}));
        // Capture is made per case, so each case's output is compared on its own.
        StreamCapture capture(std::cout);
        // c.sName in the failure text shows which case failed.
        EXPECT_EQ(c.parse(args), -1) << c.sName;
        EXPECT_EQ(capture.text(), c.sLine) << c.sName;
    }
}

// ---- Accepted command lines run the job. ----

TEST(Driver, IgnoresArgumentsAfterTheDimensions) {
    // Step size 0.1 with 0 iterations and Sigma 0 must return the 2x2 grey input unchanged on
    // stdout, while "more" and "words" after the dimensions are ignored.
    TemporaryDirectory directory;
    const std::string sInput = "1\n2\n3\n4\n";
    const ToolResult result = runTool({"2d", "isotrop", "0.1", "0", "0", "linear", "grey",
                                       "asciistdinout", "2", "2", "more", "words"},
                                      directory.path(), sInput);
    EXPECT_EQ(result.iExitStatus, 0) << result.sStdout << result.sStderr;
    // Byte-for-byte equal output also fixes the ASCII layout: one value per line.
    EXPECT_EQ(result.sStdout, sInput);
    EXPECT_EQ(result.sStderr, "");
}

TEST(Driver, AcceptsColourIn3dAndPresmoothAfterTheDataType) {
    TemporaryDirectory directory;
    std::string sInput;
    // Three colour channels of a 2x2x2 image need 3 * 8 = 24 values.
    for (int i = 0; i < 3 * 8; ++i) {
        sInput += "5\n";
    }
    // The constant value 5 must stay 5 after one iteration with presmoothing.
    const ToolResult result =
        runTool({"3d", "isotrop", "0.1", "1", "0.5", "linear", "RGBaverageGradient", "presmooth",
                 "asciistdinout", "2", "2", "2"},
                directory.path(), sInput);
    EXPECT_EQ(result.iExitStatus, 0) << result.sStdout << result.sStderr;
    EXPECT_EQ(result.sStderr, "");
    std::istringstream values(result.sStdout);
    int iCount = 0;
    // Each value read must be close to 5; the count check afterwards ensures all 24 values came
    // back.
    for (double d; values >> d; ++iCount) {
        EXPECT_NEAR(d, 5.0, 1e-12);
    }
    EXPECT_EQ(iCount, 24);
}

} // namespace
