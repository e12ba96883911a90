#include "archive/MemberDeflater.h"

#include "i18n/exceptions_Vantrell.h"

namespace vantrell {

TMemberDeflater::TMemberDeflater(int zlibLevel) : out_(kBlockSize) {
  // deflateInit2 passes the library's own version and stream size (ZLIB_VERSION and
  // sizeof(z_stream)), which is how zlib checks that header and library agree.
  if (deflateInit2(&z_, zlibLevel, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw EVtrlCompress("error");
  z_.next_out = out_.data();
  z_.avail_out = kBlockSize;
}

TMemberDeflater::~TMemberDeflater() { deflateEnd(&z_); }

void TMemberDeflater::Feed(const uint8_t* data, int32_t n, const TEmit& emit) {
  z_.next_in = const_cast<Bytef*>(data);
  z_.avail_in = static_cast<uInt>(n);
  Run(Z_NO_FLUSH, emit);
}

void TMemberDeflater::Finish(const TEmit& emit) {
  z_.next_in = nullptr;
  z_.avail_in = 0;
  Run(Z_FINISH, emit);
}

void TMemberDeflater::Run(int flush, const TEmit& emit) {
  int ret;
  do {
    ret = deflate(&z_, flush);
    if (ret == Z_STREAM_ERROR) throw EVtrlCompress("error");
    if (z_.avail_out == 0) {
      emit(out_.data(), kBlockSize, flush == Z_NO_FLUSH);
      z_.next_out = out_.data();
      z_.avail_out = kBlockSize;
    }
  } while (z_.avail_in > 0 || (flush == Z_FINISH && ret != Z_STREAM_END));
}

}  // namespace vantrell
