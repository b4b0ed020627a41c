// Call control: the functions through which the main window places, answers,
// ends and holds calls on the call-slot table, and sends the server its orders.
#pragma once

// Local date and time "%04d-%02d-%02d_%02d-%02d-%02d_%s" with the Spanish
// weekday, in a static buffer; new Call-IDs begin with it.
char* dame_fecha_hora();
