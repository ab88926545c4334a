// Runs a DDL script of batches separated by "GO" lines (the form of
// schema/quorix.sql and schema/velmora.sql) on the session's connection.
#pragma once

#include <string>

#include "db/session.h"

namespace datagen {

// False at the first failing batch, with the driver's text and the batch.
bool RunSchemaScript(db::Session& session, const std::string& script, std::string* error);

}  // namespace datagen
