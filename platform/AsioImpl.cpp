// Asio is compiled once here (BOOST_ASIO_SEPARATE_COMPILATION) so that other files only
// parse its declarations.
#include <boost/asio/impl/src.hpp>
