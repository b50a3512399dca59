/*
 * Reads a cycle and channel's evaluation-object results as records, then finds the first one that
 * has a definition.
 */
#include "database/eo_results.hpp"

#include "database/record_class.hpp"
#include "ground/python.hpp"

namespace pelvaro::db {

py::object processdata_records(py::handle con, py::handle cycle_id, py::handle channel_nr) {
    Rows rows = fetch(con, Stmt::EoResults, {cycle_id, channel_nr});
    return rows.records(record_class("ProcessData_EO", rows.names()));
}

std::optional<Match> first_defined(py::handle con, py::handle records, Stmt lookup) {
    // The records are tried in the given order, with one lookup query per record. The process
    // values are fetched only for the first record whose lookup returns rows.
    for (py::handle record : records) {
        Rows definition = fetch(con, lookup, {record.attr("BatchID"), record.attr("ChannelNr"), record.attr("EOId")});
        if (definition.size() > 0) {
            Rows values = fetch(con, Stmt::ProcessValues, {record.attr("ProcessData_EO_ID")});
            return Match{py::reinterpret_borrow<py::object>(record), std::move(definition), std::move(values)};
        }
    }
    return std::nullopt;
}

}  // namespace pelvaro::db
