// Printing from the viewer on a CUPS server of the test's own: the Print
// dialog's printer text and quality list from the queue's resolutions, the
// chosen resolution used by the print and the next one, Printer Options,
// a batch of files printed as one job each, and the messages of a missing
// printer or a queue that went away.
#include "viewer_fixture.h"

#include "cups_server.h"

#include "app/file/batch_run.h"
#include "app/file/print_dialog.h"
#include "batch/batch_list.h"
#include "batch/batch_source.h"
#include "batch/print.h"
#include "platform/qt/qt_template_dialogs.h"
#include "resources/command_ids.h"

#include <unistd.h>

namespace {

using platform::qt::DialogView;
using viewertest::ViewerTest;

// Control ids in the Print and Printer Options dialogs that the scripts use.
enum : int {
    kPrinterName = 1088,
    kQuality = 1136,
    kFit = 101,
    kColsBar = 102,
    kRowsBar = 103,
    kColsText = 104,
    kRowsText = 105,
    kCenter = 106,
};

class PrintTest : public ViewerTest {
protected:
    // A single CUPS server, shared by every test in the suite, made in SetUpTestSuite and deleted
    // in TearDownTestSuite.
    static inline testutil::CupsServer* server = nullptr;
    // Non-empty when the server or its queues could not be set up; every test then skips.
    static inline std::string skipReason;

    static void SetUpTestSuite() {
        server = new testutil::CupsServer;
        // On failure Start fills skipReason; the server object is still deleted by
        // TearDownTestSuite.
        if (!server->Start(skipReason))
            return;
        // TWO gets a PPD with two resolutions, which becomes the quality list in the Print dialog.
        if (!server->AddPdfQueue("TWO", true,
                                 server->PpdWithResolutions({"300x300dpi", "150x150dpi"})) ||
            !server->AddPdfQueue("PDFQ"))
            skipReason = "the queues could not be set up";
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    void SetUp() override {
        // A skip in SetUp means the viewer fixture was never set up, which is why TearDown also
        // returns early.
        if (!skipReason.empty())
            GTEST_SKIP() << skipReason;
        ViewerTest::SetUp();
        platform::qt::ResetDialogRecord();
        InitPrinterSetup(Main());
        // Clears earlier output, so FinishedPdfs counts only this test's jobs.
        server->ClearOut();
        // With fit and centre off and both scales at 100%, a picture prints at its pixel size from
        // the page's top-left corner, which the ink checks rely on.
        SetOption(Opt::FitPrinterPage, 0);
        SetOption(Opt::CenterPrinterPage, 0);
        SetOption(Opt::PercentColsPrint, 100);
        SetOption(Opt::PercentRowsPrint, 100);
    }
    void TearDown() override {
        if (!skipReason.empty())
            return;
        EXPECT_EQ(platform::qt::UnscriptedDialogs(), 0);
        EXPECT_EQ(platform::qt::PendingDialogScripts(), 0u);
        // Both are turned back on after every test.
        SetOption(Opt::FitPrinterPage, 1);
        SetOption(Opt::CenterPrinterPage, 1);
        ViewerTest::TearDown();
    }

    // A dark 640 x 480 picture.
    std::string Dark(const std::string& name) {
        const std::string path = dir.File(name);
        // Every pixel is the same dark blue, so the rendered ink covers the whole picture.
        guitest::WriteBmp(path, 640, 480, 24, {},
                          [](int, int) { return std::uint32_t(MakeColor(0, 0, 150)); });
        return path;
    }

    // The script is queued before the command is posted; the dialog opens during PumpUntilIdle and
    // uses it.
    void PrintWith(const std::function<void(DialogView&)>& script) {
        platform::qt::ScriptDialog(script);
        driver->PostCommand(Main(), cmd::kPrint);
        driver->PumpUntilIdle();
    }
};

TEST_F(PrintTest, QualityListIsTheQueueResolutionsAndTheChoicePrints) {
    ASSERT_TRUE(Open(Dark("dark.bmp")));
    const std::string uri = "cups-pdf:/ornimtest" + std::to_string(::getpid());
    // 640 x 480 printer pixels, unscaled: 640 pixels wide at 150 dpi, 320
    // at 300 dpi, on a page rendered at 150 dpi.
    struct Step {
        // Worked through: 0 (300 dpi) is chosen as 1 (150 dpi), giving 640 wide; the next print
        // opens on 1 and keeps it, giving 640; the last chooses 0, so 640 dots at 300 dpi cover
        // 320 at 150.
        int selected; // when the dialog opens
        int choose;   // -1: left as it is
        int width;
    } steps[] = {{0, 1, 640}, {1, -1, 640}, {1, 0, 320}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.choose);
        server->ClearOut();
        PrintWith([&](DialogView& d) {
            EXPECT_EQ(d.Caption(), "Print");
            EXPECT_EQ(d.Text(kPrinterName), "Default Printer (TWO on " + uri + ")");
            EXPECT_EQ(d.Items(kQuality), (std::vector<std::string>{"300x300 dpi", "150x150 dpi"}));
            // The choice before stays chosen for the next print.
            EXPECT_EQ(d.Selection(kQuality), step.selected);
            if (step.choose >= 0)
                d.Choose(kQuality, step.choose);
            d.Click(1);
        });
        const std::vector<std::string> pdfs = server->FinishedPdfs();
        ASSERT_EQ(pdfs.size(), 1u);
        // The document is named after the file.
        EXPECT_NE(pdfs[0].find("dark.bmp"), std::string::npos) << pdfs[0];
        const testutil::InkBox ink = testutil::RenderInk(pdfs[0], 150);
        EXPECT_NEAR(ink.width, step.width, 1);
        // The picture is 4:3, so a width of 320 means 240 rows of ink.
        EXPECT_NEAR(ink.height, step.width * 3 / 4, 1);
        EXPECT_NEAR(ink.left, 0, 1);
        EXPECT_NEAR(ink.top, 0, 1);
    }
    EXPECT_EQ(CurrentImage().Width(), 640);
}

// Cases traced through the builder: with no resolutions, quality -2 selects "Low" (2), -1 selects
// "Draft" (3), and a positive 600 selects "High" and is replaced by -4 in the record.
TEST_F(PrintTest, QualityListOfStandardQualitiesAndOfResolutions) {
    using platform::PrinterRecord;
    const std::vector<platform::PrintResolution> none, two{{300, 300}, {150, 75}};
    struct Case {
        int quality, yResolution;
        const std::vector<platform::PrintResolution>* resolutions;
        std::vector<std::string> entries;
        int selected, qualityAfter, yAfter;
    } cases[] = {
        {-2, 0, &none, {"High", "Medium", "Low", "Draft"}, 2, -2, 0},
        {-1, 0, &none, {"High", "Medium", "Low", "Draft"}, 3, -1, 0},
        {600, 600, &none, {"High", "Medium", "Low", "Draft"}, 0, -4, 0},
        {150, 75, &two, {"300x300 dpi", "150x75 dpi"}, 1, 150, 75},
        // Not among them: the first, taken into the record.
        {150, 150, &two, {"300x300 dpi", "150x75 dpi"}, 0, 300, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quality);
        PrinterRecord record;
        record.quality = c.quality;
        record.yResolution = c.yResolution;
        // The record is changed in place, as the qualityAfter and yAfter checks show.
        const QualityList list = BuildQualityList(record, *c.resolutions);
        EXPECT_EQ(list.entries, c.entries);
        EXPECT_EQ(list.selected, c.selected);
        EXPECT_EQ(record.quality, c.qualityAfter);
        EXPECT_EQ(record.yResolution, c.yAfter);
    }
    PrinterRecord record;
    ChooseQuality(record, "150x75 dpi", 1);
    EXPECT_EQ(record.quality, 150);
    EXPECT_EQ(record.yResolution, 75);
    // A standard name gives its negative quality; "Low" at index 2 gives -2, matching the cases
    // above.
    ChooseQuality(record, "Low", 2);
    EXPECT_EQ(record.quality, -2);
}

TEST_F(PrintTest, PrinterOptionsStoreOnOkOnly) {
    SetOption(Opt::FitPrinterPage, 1);
    platform::qt::ScriptDialog([](DialogView& d) {
        EXPECT_EQ(d.Caption(), "Printer Options");
        EXPECT_EQ(d.ScrollPos(kColsBar), 100);
        EXPECT_EQ(d.Text(kColsText), "100");
        EXPECT_TRUE(d.Checked(kFit));
        EXPECT_FALSE(d.Checked(kCenter));
        // PageDown from 100 reaches 108, and the top and bottom of the bars read 20 and 900, the
        // range that the OK run stores.
        d.Scroll(kColsBar, platform::ScrollPageDown);
        d.Scroll(kRowsBar, platform::ScrollTop);
        EXPECT_EQ(d.Text(kColsText), "108");
        EXPECT_EQ(d.Text(kRowsText), "20");
        d.Click(kFit);
        d.Click(kCenter);
        // Escape closes the dialog without storing anything: the columns stay at 100 and fit stays
        // on.
        d.PressEscape();
    });
    driver->PostCommand(Main(), cmd::kPrinterOptions);
    driver->PumpUntilIdle();
    EXPECT_EQ(GetOption(Opt::PercentColsPrint), 100);
    EXPECT_EQ(GetOption(Opt::FitPrinterPage), 1);
    platform::qt::ScriptDialog([](DialogView& d) {
        d.Scroll(kColsBar, platform::ScrollBottom);
        d.Scroll(kRowsBar, platform::ScrollTop);
        EXPECT_EQ(d.Text(kColsText), "900");
        d.Click(kFit);
        d.Click(kCenter);
        d.Click(1);
    });
    driver->PostCommand(Main(), cmd::kPrinterOptions);
    driver->PumpUntilIdle();
    EXPECT_EQ(GetOption(Opt::PercentColsPrint), 900);
    EXPECT_EQ(GetOption(Opt::PercentRowsPrint), 20);
    // Clicking both boxes turned fit off and centre on.
    EXPECT_EQ(GetOption(Opt::FitPrinterPage), 0);
    EXPECT_EQ(GetOption(Opt::CenterPrinterPage), 1);
}

TEST_F(PrintTest, BatchOfThreeFilesGivesThreeJobs) {
    // The Print dialog is scripted only once, and the fixture's TearDown fails on an unscripted
    // dialog, so one dialog serves the whole batch.
    ASSERT_TRUE(BeginBatchList(3, DEST_PRINTER));
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"})
        ASSERT_TRUE(AddBatchFile(Dark(name)));
    platform::qt::ScriptDialog([](DialogView& d) {
        EXPECT_EQ(d.Caption(), "Print");
        d.Click(1);
    });
    SendFileListCommand();
    driver->PumpUntilIdle();
    const std::vector<std::string> pdfs = server->FinishedPdfs();
    ASSERT_EQ(pdfs.size(), 3u);
    // Each name appears in exactly one PDF: one job per file.
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"})
        EXPECT_EQ(std::count_if(pdfs.begin(), pdfs.end(),
                                [&](const std::string& p) { return p.find(name) != p.npos; }),
                  1)
            << name;
}

TEST_F(PrintTest, MissingPrinterAndVanishedQueueSaySo) {
    ASSERT_TRUE(Open(Dark("dark.bmp")));
    // No printer at all.
    ThePrinterSetup().record = platform::PrinterRecord{};
    // An empty printer record, with asked set, so the dialog still opens and shows "No printer"
    // and the standard qualities.
    ThePrinterSetup().asked = true;
    driver->ExpectBox(
        "There is no printer: choose one with \"Printer setup...\" in the File menu.");
    PrintWith([](DialogView& d) {
        EXPECT_EQ(d.Text(kPrinterName), "No printer");
        EXPECT_EQ(d.Items(kQuality), (std::vector<std::string>{"High", "Medium", "Low", "Draft"}));
        d.Click(1);
    });
    // A queue removed after it was chosen, before the printer was opened.
    ASSERT_TRUE(server->AddPdfQueue("GONE"));
    // The record is filled for GONE, and then the queue is deleted before any print opens it.
    ASSERT_TRUE(platform::Printing()->NamedPrinter("GONE", ThePrinterSetup().record));
    testutil::Shell("lpadmin -x GONE");
    driver->ExpectBox("Error creating printer device context");
    PrintWith([](DialogView& d) { d.Click(1); });
    // ... and after a print opened it: CUPS refuses the job.
    ASSERT_TRUE(server->AddPdfQueue("GONE"));
    ASSERT_TRUE(platform::Printing()->NamedPrinter("GONE", ThePrinterSetup().record));
    // This print succeeds and makes the single PDF counted below; the queue is then removed.
    PrintWith([](DialogView& d) { d.Click(1); });
    EXPECT_EQ(server->FinishedPdfs().size(), 1u);
    testutil::Shell("lpadmin -x GONE");
    // The printing error is not registered with ExpectBox; its text must begin with the error
    // line, since rfind at position 0 tests for a prefix.
    driver->onUnexpected = [](const std::string& text) {
        EXPECT_EQ(text.rfind("Error printing image!\n\n", 0), 0u) << text;
    };
    PrintWith([](DialogView& d) { d.Click(1); });
    // Three boxes in all: the missing printer, the failed device context and the printing error.
    EXPECT_EQ(driver->Boxes().size(), 3u);
    EXPECT_EQ(CurrentImage().Width(), 640);
    // The refused job added no PDF.
    EXPECT_EQ(server->FinishedPdfs().size(), 1u);
}

} // namespace
