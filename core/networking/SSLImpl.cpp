// Asio's TLS layer is compiled once here (BOOST_ASIO_SEPARATE_COMPILATION), for the WebSocket
// client of the live speech services.
#include <boost/asio/ssl/impl/src.hpp>
