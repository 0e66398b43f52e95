#include "server/store/database.h"

#include <algorithm>

#include "server/store/database_engines.h"

namespace eft::server {

bool isPostgresUri(std::string_view location) {
    return location.starts_with("postgresql://") || location.starts_with("postgres://");
}

std::string displayLocation(std::string_view location) {
    if (!isPostgresUri(location)) return std::string(location);
    // scheme://user:password@host/db?password=...: the passwords go, the rest tells which
    // database.
    std::string shown(location);
    // As libpq reads it: the user part ends at the first '@' before the path or the query; an
    // '@' further on belongs to a parameter.
    const std::size_t from = shown.find("://") + 3;
    const std::size_t authorityEnd = std::min(shown.find_first_of("/?", from), shown.size());
    const std::size_t at = shown.find('@', from);
    if (at < authorityEnd) {
        const std::size_t colon = shown.find(':', from);
        if (colon < at) shown.erase(colon, at - colon);
    }
    const std::size_t query = shown.find('?');
    if (query == std::string::npos) return shown;
    for (std::size_t p = shown.find("password=", query); p != std::string::npos; p = shown.find("password=", p + 1)) {
        if (shown[p - 1] != '?' && shown[p - 1] != '&') continue;
        const std::size_t value = p + 9;
        const std::size_t end = std::min(shown.find('&', value), shown.size());
        shown.replace(value, end - value, "***");
    }
    return shown;
}

Statement::Statement(Database& db, std::string_view sql) : impl_(db.connection().prepare(sql)) {}

Database::Database(const std::string& location, const std::function<void(Database&)>& first)
    : impl_(isPostgresUri(location) ? openPostgres(location) : openSqlite(location)) {
    if (first) first(*this);
    impl_->setUp();
}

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
