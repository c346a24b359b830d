// wcnt32's resources: the dialog template (resource 257) and the program icon
// (pointer resource 1), linked into the program and registered with the window
// layer before main runs.
#include "pmwin.h"
#include "wcnt32.h"

namespace {

// The list box: yellow on blue in the system's monospaced font.
const PRESPARAM listParams[] = {
    {PP_FOREGROUNDCOLOR, 0xFFFF00, nullptr},
    {PP_BACKGROUNDCOLOR, 0x0000FF, nullptr},
    {PP_FONTNAMESIZE, 0, "10.System Monospaced"},
    {0, 0, nullptr},
};

const DLGTITEM duItems[] = {
    {WC_FRAME, ID_DUDIALOG, "Disk Usage for 32bit OS/2 PM", 49, 59, 366, 190,
     WS_VISIBLE | WS_CLIPSIBLINGS | WS_SAVEBITS | FS_DLGBORDER | FS_SCREENALIGN,
     FCF_TITLEBAR | FCF_SYSMENU | FCF_MINBUTTON | FCF_MAXBUTTON, nullptr},
    {WC_LISTBOX, ID_DULIST, "", 7, 7, 348, 164, WS_VISIBLE | LS_HORZSCROLL, 0, listParams},
    {WC_BUTTON, ID_REFRESH, "~Refresh", 7, 172, 84, 14, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, nullptr},
    {WC_SPINBUTTON, ID_DEPTH, "Sample", 173, 174, 48, 12,
     WS_VISIBLE | WS_TABSTOP | WS_GROUP | SPBS_MASTER | SPBS_NUMERICONLY | SPBS_JUSTRIGHT, 0, nullptr},
    {WC_STATIC, ID_DEPTHLABEL, "Display Depth:", 103, 173, 62, 10,
     WS_VISIBLE | WS_GROUP | SS_TEXT | DT_RIGHT | DT_MNEMONIC, 0, nullptr},
};

// Code page 850; no item has the focus at creation.
const DLGTEMPLATE duDialog = {850, 0, duItems, sizeof duItems / sizeof duItems[0]};

// A bar chart of three columns; its first row is what the title bar shows.
const char* const iconRows[] = {
    "[%]",
    "|#.",
    "|##",
};
const PTRIMAGE duIcon = {3, 3, iconRows};

const RESOURCE resources[] = {
    {RT_DIALOG, ID_DUDIALOG, &duDialog},
    {RT_POINTER, ID_ICON, &duIcon},
    {0, 0, nullptr},
};

const PMRESOURCES registered(resources);

}  // namespace
