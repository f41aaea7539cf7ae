#pragma once

#include <boost/filesystem/path.hpp>
#include <boost/system/error_code.hpp>

#include <functional>

namespace Vantor::publish {

// Swaps the names of two entries in one step, or says why it could not.
using NameExchange =
    std::function<bool(const boost::filesystem::path&, const boost::filesystem::path&, boost::system::error_code&)>;

// Puts fresh in out's place: an atomic exchange where the system has one,
// so that a server never sees a half-written tree; where it has none, out
// is moved aside and fresh takes its name, a short moment without out.
// Throws boost::filesystem::filesystem_error when a step fails.
void replaceDirectory(const boost::filesystem::path& fresh, const boost::filesystem::path& out,
                      const NameExchange& exchange);
void replaceDirectory(const boost::filesystem::path& fresh, const boost::filesystem::path& out);

} // namespace Vantor::publish
