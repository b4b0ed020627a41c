// The contact query string: what the contact editor sends for a new or
// changed contact, split by the web service into the request's fields and
// read back into a record once the service confirms. Tokens, each followed
// by the separator "%$##", alternate key and value:
//   nombre apellidos domicilio poblacion cp [provincia] pais organizacion
//   puesto nota, then per row i (counted from 1 among all the form's rows of
//   its kind, empty rows skipped but counted): telefono<i> with
//   tipo_telefono<i> (code 0-20) or custom_telefono<i> (label), num_telefonos;
//   email<i> with tipo_email<i> (0, 1) or custom_email<i>, num_emails;
//   nombre<i> with extra<i>.
// Inside values "%" is written "%25" and "$" "%24", so that no value can
// hold the separator (or "$$"); the reader and the splitter undo it, and a
// value without either character is sent as typed.
#pragma once
#include "contacts/contacto.h"

#include <wx/string.h>

#include <vector>

extern const char* const kSeparadorQuery; // "%$##"

// The query string of a form's content: the record's texts (an empty
// provincia stands for "Seleccionar" and is left out) and its rows in form
// order, rows with an empty number, address or extra-field name included
// (skipped, but counted). Empty when nombre is empty; the form tells the
// user.
wxString escribirQueryString(const TContacto& formulario);

// The (key, value) pairs of a query string, values unescaped. A piece not
// followed by the separator is dropped, and so is a key without a value.
std::vector<TParTextos> partirQueryString(const wxString& query);

// The record a query string describes; its id is 0 and its groups, photo
// and flags keep their defaults (the caller completes them).
TContacto queryStringToContacto(const wxString& query);
