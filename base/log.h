// The program's logger: one line per message, with a timestamp, to the daily
// file beside "DEBUG" while a base name is set, and to the sink set with
// log_pon_sumidero (the remote support log) while the sink says it is on.
// Every thread may call it. It calls nothing of the program above it.
#pragma once
#include <cstddef>
#include <mutex>

#define PRALIX_PRINTF(f, a) __attribute__((format(printf, f, a)))

void escribe_log(const char* formato, ...) PRALIX_PRINTF(1, 2);
// As escribe_log, and keeps the message for the status bar: each thread
// its own last message, which only that thread's next log line clears.
void escribe_log_ultimo(const char* formato, ...) PRALIX_PRINTF(1, 2);

// As escribe_log with the text as it is; while no daily file is named the
// text is also kept (the first 100 such texts), and written to the file as
// soon as pon_nombre_base_log names one. For faults found before the log
// exists.
void escribe_log_al_nombrar(const char* texto);

// Timestamp text in a static buffer; only the two log functions call it.
char* dame_fecha_log();

// The Spanish weekday without accents, "Domingo" for tm_wday 0.
const char* log_dia_semana(int tm_wday);

// Sets the MAC tag of every following timestamp (at most 63 bytes, trailing
// white space removed). A null text changes nothing. Returns 0.
int pon_mac_log(const char* mac);

// Full path of the "DEBUG" file; the daily files lie beside it. Empty: no file.
// The day's file is kept open between lines.
extern char nombre_base_log[512];

// Locked access to the global above.
void pon_nombre_base_log(const char* nombre);
// This thread's last message of escribe_log_ultimo (at most 255 bytes);
// empty once this thread logged anything after it.
void copia_ultimo_mensaje_log(char* destino, size_t tam);

// Seam for tests: called on the logging thread after each escribe_log_ultimo,
// outside the logger lock, so that another thread can log in the gap before
// the message is read back. Null: nothing.
void log_pon_tras_ultimo(void (*f)());

// A second destination of every line: while activo() says so, the line with
// its timestamp goes to manda(). Both are called inside the logger lock and
// must log nothing. base/soporte sets its remote log here as the program
// starts; null: none.
struct TSumideroLog {
    bool (*activo)();
    void (*manda)(const char* linea);
};
void log_pon_sumidero(const TSumideroLog* sumidero);

// The process-wide logger lock. Not re-entrant: a log call made while the
// calling thread holds it goes to standard output instead.
std::mutex& log_cerrojo();
