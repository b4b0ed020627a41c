// Small helpers of the GUI tests.
#pragma once
#include <wx/event.h>

#include <string>

class wxWindow;

// Runs the toolkit's pending events and idle work for about ms milliseconds.
void Pump(int ms);

// Sends w a command event of the given type, as a click or choice on it would.
// Returns whether a handler processed it without skipping.
bool Click(wxWindow* w, wxEventType tipo = wxEVT_BUTTON);

// Every shown control that does not lie whole inside its parent's client
// area, one a line, with its class, label and place: "" when the window shows
// all of its content. A scrolled window's content may be larger than it.
std::string fuera_del_cliente(const wxWindow* ventana);
