// Building a layout from an in-memory skin archive against just inflating
// the members that the build reads, per build, as a ratio.
//
// The layout has the installer's shape: a window with a tab layout of
// ChildLayout pages, each page including the shared font file and a row
// layout many times, a few hundred controls in all.

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_util.h"
#include "duilib/UIlib.h"
#include "zip_writer.h"

using namespace DuiLib;

namespace {

// Composes the skin's XML as strings, zips it in memory and times two jobs on that archive:
// inflating the members directly, and a full CDialogBuilder::Create with AttachDialog. Measure
// hands the archive to CPaintManagerUI through static calls, so the variants run one after the
// other, with Term before each archive is set and once more at the end of main. Each round times
// both jobs back to back, and main prints the ratio of their medians. The ratio holds only while
// MembersRead lists the same reads that the XML of MainFile and PageFile causes.
const int kPages = 2;
const int kRowsPerPage = 15;

// Sizes count up from 10 and every second font is bold: 19 fonts give sizes 10 to 28, nine of them
// bold. With 0 fonts only the Default entry for Button is left. The face name is written as UTF-8
// byte escapes, so it does not depend on the encoding of the source file.
std::string FontFile(int fonts) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<DefaultConfig>\n";
    for (int i = 0; i < fonts; ++i) {
        xml += "  <Font name=\"\xE5\xBE\xAE\xE8\xBD\xAF\xE9\x9B\x85\xE9\xBB\x91\" size=\"" +
               std::to_string(10 + i) + "\"" + (i % 2 ? " bold=\"true\"" : "") + " />\n";
    }
    xml += "  <Default name=\"Button\" value=\"height=&quot;30&quot;\" />\n</DefaultConfig>\n";
    return xml;
}

// A row is one layout with eight children. At 15 rows on each of two pages that makes 270
// elements, the bulk of the tree. The png files named here are not members of the archive, so the
// baseline has no entry for them.
std::string RowFile() {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Include>\n"
           "  <HorizontalLayout height=\"32\" padding=\"10,4,10,0\" childpadding=\"6\">\n"
           "    <Label text=\"\xE5\xAE\x89\xE8\xA3\x85\xE4\xBD\x8D\xE7\xBD\xAE\" width=\"60\" "
           "font=\"2\" "
           "textcolor=\"#FF333333\" align=\"left,vcenter\" />\n"
           "    <RichEdit name=\"path_edit\" bkcolor=\"#FF2A2A2A\" textcolor=\"#FFFFFFFF\" "
           "font=\"1\" "
           "textpadding=\"4,6,4,2\" multiline=\"false\" autohscroll=\"true\" />\n"
           "    <Button name=\"path_select_btn\" width=\"24\" "
           "normalimage=\"file='png/ico_folder.png' "
           "source='0,0,24,24'\" hotimage=\"file='png/ico_folder.png' source='24,0,48,24'\" "
           "tooltip=\"\xE9\x80\x89\xE6\x8B\xA9\" />\n"
           "    <CheckBox name=\"user_agree_checkbox\" width=\"16\" height=\"16\" "
           "padding=\"0,8,0,0\" "
           "normalimage=\"png/check.png\" selectedimage=\"png/checked.png\" selected=\"true\" />\n"
           "    <Progress name=\"download_progress\" width=\"120\" height=\"6\" "
           "padding=\"0,13,0,0\" "
           "bkimage=\"png/progress_bk.png\" foreimage=\"png/progress_fore.png\" min=\"0\" "
           "max=\"100\" value=\"0\" />\n"
           "    <Control width=\"8\" />\n"
           "    <Label name=\"disk_space_lab\" "
           "text=\"\xE6\x89\x80\xE9\x9C\x80\xE7\xA9\xBA\xE9\x97\xB4 100MB\" "
           "font=\"0\" textcolor=\"#FFFFFFFF\" />\n"
           "    <Button name=\"row_btn\" text=\"\xE7\xAB\x8B\xE5\x8D\xB3\xE5\xAE\x89\xE8\xA3\x85\" "
           "defaulattr=\"Button\" width=\"80\" textcolor=\"#FFFFFFFF\" hottextcolor=\"#FFEEEEEE\" "
           "/>\n"
           "  </HorizontalLayout>\n"
           "</Include>\n";
}

// The row is included once with a count instead of being written out 15 times. The count comes
// from kRowsPerPage, which MembersRead uses too, so changing the constant keeps the layout and the
// baseline in step.
std::string PageFile() {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Window>\n"
           "  <Include source=\"xml/Default.xml\" />\n"
           "  <VerticalLayout bkimage=\"file='png/page_bk.png' corner='4,4,4,4'\" "
           "inset=\"0,46,0,0\">\n"
           "    <Label text=\"Tavrine\" height=\"40\" font=\"5\" align=\"hcenter\" />\n"
           "    <Include source=\"xml\\row.xml\" count=\"" +
           std::to_string(kRowsPerPage) +
           "\" />\n"
           "    <Button name=\"start_install_btn\" "
           "text=\"\xE7\xAB\x8B\xE5\x8D\xB3\xE5\xAE\x89\xE8\xA3\x85\" "
           "width=\"160\" height=\"40\" padding=\"220,10,0,0\" />\n"
           "  </VerticalLayout>\n</Window>\n";
}

std::string MainFile() {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<Window size=\"600,460\" caption=\"0,0,0,46\" bktrans=\"1\">\n"
        "  <Include source=\"xml/Default.xml\" />\n"
        "  <VerticalLayout>\n    <TabLayout name=\"main_tab\" selectedid=\"0\">\n";
    // Every tab names the same page.xml; MembersRead therefore lists that file and its own
    // includes once per page.
    for (int i = 0; i < kPages; ++i) xml += "      <ChildLayout xmlfile=\"xml/page.xml\" />\n";
    xml +=
        "    </TabLayout>\n"
        "    <VerticalLayout name=\"morewin_lay\" height=\"80\" visible=\"false\">\n"
        "      <Label text=\"\xE5\xAE\x89\xE8\xA3\x85\xE4\xBD\x8D\xE7\xBD\xAE\" height=\"20\" />\n"
        "    </VerticalLayout>\n  </VerticalLayout>\n</Window>\n";
    return xml;
}

// The members in the order the build reads them.
std::vector<std::wstring> MembersRead() {
    // Two names for the window plus 2 + 15 for each of two pages make 36 reads. The names are
    // spelled as in the XML, while the archive stores xml/default.xml and xml/row.xml, so the
    // baseline relies on a lookup that ignores case and the direction of the slash.
    std::vector<std::wstring> names = {L"xml/main_wnd.xml", L"xml/Default.xml"};
    for (int i = 0; i < kPages; ++i) {
        names.push_back(L"xml/page.xml");
        names.push_back(L"xml/Default.xml");
        for (int r = 0; r < kRowsPerPage; ++r) names.push_back(L"xml\\row.xml");
    }
    return names;
}

// In microseconds, unlike benchutil::NowMs. The counter's frequency is fixed while the system
// runs, so it is asked for once and kept.
double Now() {
    static LARGE_INTEGER frequency = {};
    if (frequency.QuadPart == 0) QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) * 1e6 / static_cast<double>(frequency.QuadPart);
}

// Counts the control itself and everything below it. A control without the Container interface
// yields NULL, which skips the loop and counts as 1. The argument must not be NULL; Measure checks
// the root first.
int CountControls(CControlUI* control) {
    int n = 1;
    CContainerUI* container = static_cast<CContainerUI*>(control->GetInterface(L"Container"));
    for (int i = 0; container != NULL && i < container->GetCount(); ++i)
        n += CountControls(container->GetItemAt(i));
    return n;
}

using benchutil::Median;

// The two times are medians in microseconds. bytes adds up the uncompressed size of each read, so
// row.xml counts 30 times; it and controls hold the last round's values.
struct Result {
    double build;
    double inflate;
    int controls;
    size_t bytes;
};

Result Measure(int fonts, int rounds) {
    const std::string zip = fixture::BuildZip({
        {"xml/main_wnd.xml", MainFile()},
        {"xml/default.xml", FontFile(fonts)},
        {"xml/page.xml", PageFile()},
        {"xml/row.xml", RowFile()},
    });
    CPaintManagerUI::Term();
    CPaintManagerUI::SetBaseResourceZip(const_cast<char*>(zip.data()),
                                        static_cast<unsigned>(zip.size()));
    const std::vector<std::wstring> names = MembersRead();
    HZIP hz = CPaintManagerUI::GetBaseResourceZipHandle();

    Result result = {0, 0, 0, 0};
    std::vector<double> builds;
    std::vector<double> inflates;
    for (int round = 0; round < rounds; ++round) {
        // Baseline: find, allocate and inflate each member the build reads.
        double t0 = Now();
        size_t bytes = 0;
        for (const std::wstring& name : names) {
            int index = -1;
            ZIPENTRY ze;
            FindZipItem(hz, name.c_str(), &index, &ze);
            BYTE* data = new BYTE[ze.unc_size];
            UnzipItem(hz, index, data, ze.unc_size);
            bytes += ze.unc_size;
            delete[] data;
        }
        inflates.push_back(Now() - t0);
        result.bytes = bytes;

        // The manager is constructed before the clock is reset and deleted after the time is
        // stored, so neither step counts towards the build. The builder's construction does.
        CPaintManagerUI* pm = new CPaintManagerUI;
        t0 = Now();
        CDialogBuilder builder;
        CControlUI* root = builder.Create(L"xml/main_wnd.xml", NULL, NULL, pm, NULL);
        pm->AttachDialog(root);
        builds.push_back(Now() - t0);
        // This has to come before the manager is deleted, because a DuiLib manager destroys the
        // root attached to it.
        result.controls = root != NULL ? CountControls(root) : 0;
        delete pm;
    }
    // With 200 rounds the median is element 100 of the sorted times, the upper of the two middle
    // ones, so a few disturbed rounds do not move it much.
    result.build = Median(builds);
    result.inflate = Median(inflates);
    return result;
}

}  // namespace

int main() {
    // The first manager learns the installed font families; keeping one
    // alive keeps that out of the rounds, as in the installer, whose main
    // window's manager lives for the whole run.
    CPaintManagerUI keeper;
    const int kRounds = 200;
    struct Variant {
        const char* name;
        // The font file is included by the window and by both pages, so the first variant goes
        // through 57 Font elements per build and the second through none; comparing the two shows
        // what they cost.
        int fonts;
    } variants[] = {{"skin-like, 19 fonts per font file", 19}, {"no fonts", 0}};
    int exitCode = 0;
    for (const Variant& v : variants) {
        const Result r = Measure(v.fonts, kRounds);
        const double ratio = r.build / r.inflate;
        printf(
            "%s: %d controls, %u bytes inflated per build; median of %d rounds: build %.1f us, "
            "inflate %.1f us, ratio %.2f\n",
            v.name, r.controls, static_cast<unsigned>(r.bytes), kRounds, r.build, r.inflate, ratio);
        // A build that returned no root counts 0 controls. Its line is still printed and the next
        // variant still runs, but the exit code tells a script that the ratio means nothing.
        if (r.controls == 0) exitCode = 1;
    }
    CPaintManagerUI::Term();
    return exitCode;
}
