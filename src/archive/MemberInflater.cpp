#include "archive/MemberInflater.h"

#include <utility>

#include "archive/ArchiveHost.h"
#include "i18n/exceptions_Vantrell.h"

namespace vantrell {

TMemberInflater::TMemberInflater(std::string member, const std::string& archiveName)
    : member_(std::move(member)), archiveName_(archiveName), in_(kInputBlock), out_(kOutputBlock) {
  // inflateInit passes the library's own version and stream size (ZLIB_VERSION and
  // sizeof(z_stream)); zlib refuses a mismatch with a negative result.
  if (inflateInit(&z_) < 0) throw EVtrlCompress("error");
}

TMemberInflater::~TMemberInflater() { inflateEnd(&z_); }

int32_t TMemberInflater::NextBlock(TStream& source, int64_t lastByte) {
  z_.next_out = out_.data();
  z_.avail_out = kOutputBlock;
  while (z_.avail_out > 0) {
    if (z_.avail_in == 0) {
      const int64_t pos = source.Position();
      const int32_t want = pos > lastByte                    ? 0
                           : lastByte - pos >= kInputBlock ? kInputBlock
                                                           : static_cast<int32_t>(lastByte - pos + 1);
      const int32_t n = want > 0 ? archive_host::ReadSome(source, in_.data(), want,
                                                          "Cannot read the compressed file %s", archiveName_)
                                 : 0;
      if (n <= 0) break;
      z_.next_in = in_.data();
      z_.avail_in = static_cast<uInt>(n);
    }
    const int ret = inflate(&z_, Z_NO_FLUSH);
    // A stream asking for a preset dictionary (Z_NEED_DICT) would be asked again forever
    // without taking input; no writer makes one, so it is as damaged as any refusal.
    if (ret != Z_OK && ret != Z_STREAM_END) throw archive_host::DamagedMember(member_, z_.msg);
    // Bytes after the end of the stream are not the member's; zlib would keep answering
    // "stream end" without taking them, so the member ends here.
    if (ret == Z_STREAM_END) {
      ended_ = true;
      break;
    }
  }
  return kOutputBlock - static_cast<int32_t>(z_.avail_out);
}

}  // namespace vantrell
