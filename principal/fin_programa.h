// The end of the program. The main loop's end does not reach a nested modal
// loop, so a modal dialog open at that moment would keep the process alive:
// every way out (the menu, the tray, SIGTERM, SIGINT and SIGHUP, a fatal
// error) goes through TerminarPrograma, which first ends the open modal
// dialogs; from then on no new one opens.
#pragma once

class wxDialog;

// Starts keeping the list of open modal dialogs (message boxes included).
// Called by the main window; repeated calls do nothing.
void VigilarDialogosModales();
// Stops keeping it; the list is forgotten.
void DejarDeVigilarDialogosModales();
// The modal dialogs open now, innermost last.
int DialogosModalesAbiertos();

// Ends every open modal dialog with wxID_CANCEL, innermost first, each next
// one once the loop of the one before has returned, then asks the toolkit to
// end the main loop.
void TerminarPrograma();
// True once TerminarPrograma has run: nothing new may open then (a modal
// dialog shown then returns wxID_CANCEL at once).
bool TerminandoPrograma();

// The exit asked for by TPrincipal::Salir, kept for the whole process (the
// main loop ends a moment later).
void pide_salida();
bool salida_pedida();
// A new main window starts with no exit asked for.
void olvida_salida_pedida();
