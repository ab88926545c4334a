// Running the schema scripts on a server, for the generator and the tests:
// a DDL script of batches separated by "GO" lines (the form of
// schema/quorix.sql and schema/velmora.sql), and the parts of the ODBC
// connection string that name the server.
#pragma once

#include <string>

#include "db/session.h"

namespace datagen {

// False at the first failing batch, with the driver's text and the batch.
bool RunSchemaScript(db::Session& session, const std::string& script, std::string* error);

// The value of `key` (upper case) in "KEY=value;KEY=value", or empty.
std::string ConnectionAttribute(const std::string& connection, const std::string& key);

}  // namespace datagen
