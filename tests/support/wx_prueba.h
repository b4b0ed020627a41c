// Small helpers of the GUI tests.
#pragma once
#include <wx/event.h>

class wxWindow;

// Runs the toolkit's pending events and idle work for about ms milliseconds.
void Pump(int ms);

// Sends w a command event of the given type, as a click or choice on it would.
// Returns whether a handler processed it without skipping.
bool Click(wxWindow* w, wxEventType tipo = wxEVT_BUTTON);
