#include "database.h"

#include "database_engines.h"

namespace eft::server {

bool isPostgresUri(std::string_view location) {
    return location.starts_with("postgresql://") || location.starts_with("postgres://");
}

std::string displayLocation(std::string_view location) {
    if (!isPostgresUri(location)) return std::string(location);
    // scheme://user:password@host...: the password goes, the rest tells which database.
    const std::size_t from = location.find("://") + 3;
    const std::size_t at = location.find('@', from);
    const std::size_t colon = location.find(':', from);
    if (at == std::string_view::npos || colon == std::string_view::npos || colon > at) return std::string(location);
    return std::string(location.substr(0, colon)) + std::string(location.substr(at));
}

Statement::Statement(Database& db, std::string_view sql) : impl_(db.connection().prepare(sql)) {}

Database::Database(const std::string& location)
    : impl_(isPostgresUri(location) ? openPostgres(location) : openSqlite(location)) {}

Transaction::Transaction(Database& db, Mode mode) : db_(db) {
    if (mode == Mode::Write) db_.connection().beginWrite();
    else db_.connection().beginRead();
}

Transaction::~Transaction() {
    if (!open_) return;
    try {
        db_.connection().rollback();
    } catch (const StoreError&) {
        // The engine may have rolled back on its own after the failure that brought us here.
    }
}

void Transaction::commit() {
    db_.connection().commit();
    open_ = false;
}

}  // namespace eft::server
