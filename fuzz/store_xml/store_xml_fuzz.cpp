// libFuzzer target over the object store's XML replies: the error document
// of a refusal, the initiation and the completion of a multipart upload.
//
// The input is read twice. As a reply body, each reader must end in a value
// or its refusal, with every text a message may carry cut to the reply text
// limit. As texts separated by NUL bytes (code, message, resource, request
// id, upload id, ETag), it is written into each document as a store would
// write it, and each reader must give those texts back, cut as a message
// carries them: what the store said is what the program reports.
#include <pugixml.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/http.h"
#include "cartavokit/io/s3io/bucket.h"
#include "cartavokit/io/s3io/request.h"

namespace {

namespace http = cav::base::http;
namespace s3io = cav::cartavokit::io::s3io;

[[noreturn]] void Fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "store_xml_fuzz: %s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

// A cut text: at most the limit, the cut marker and the escapes it holds.
void CheckCut(const std::string& text, const char* what) {
  if (text.size() > 8 * http::kReplyTextLimit + 64) Fail(what, "longer than the reply text limit allows");
}

const s3io::RespError& ErrorOf(const cav::base::Error& err) {
  const auto* detail = err.As<s3io::RespError>();
  if (detail == nullptr) Fail("an error reply without its RespError");
  return *detail;
}

// The document a store writes: root, then each child with its text.
std::string Document(const char* root, const std::vector<std::pair<const char*, std::string>>& children) {
  pugi::xml_document doc;
  pugi::xml_node r = doc.append_child(root);
  for (const auto& [name, text] : children) r.append_child(name).text().set(text.c_str());
  std::ostringstream out;
  doc.save(out, "  ");
  return out.str();
}

// What an XML reader gives back for a text written as an element's content:
// the text, but none for one of blanks only (such content is no text), and
// line ends read as line feeds.
std::string AsRead(std::string text) {
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) return "";
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);

  // As a reply body.
  const int status = 300 + static_cast<int>(size % 300);
  cav::base::Error err = s3io::NewRespError(http::Response{status, "", {}, body, ""});
  const s3io::RespError& e = ErrorOf(err);
  if (e.statusCode != status) Fail("the status changed");
  if (e.message.empty()) Fail("an error without a message");
  for (const std::string* f : {&e.code, &e.message, &e.resource, &e.requestID}) CheckCut(*f, "an error text");
  auto id = s3io::InitiatedUploadId(body);
  if (id.ok() && id->empty()) Fail("an empty upload id taken");
  if (!id.ok() && id.error().message().empty()) Fail("a refused initiation without a reason");
  s3io::CompletionReply done = s3io::ReadCompletionReply(body);
  if (!done.unreadable.empty() && (!done.etag.empty() || !done.code.empty())) Fail("texts from an unreadable reply");
  CheckCut(done.etag, "a completion ETag");
  CheckCut(done.code, "a completion code");

  // As the texts of documents written by a store. A NUL byte ends the
  // texts; the XML writer takes C strings.
  std::vector<std::string> texts(6);
  size_t at = 0;
  for (size_t i = 0; i < texts.size() && at <= body.size(); ++i) {
    size_t end = body.find('\0', at);
    if (end == std::string::npos) end = body.size();
    texts[i] = body.substr(at, end - at);
    at = end + 1;
  }
  const std::string doc = Document("Error", {{"Code", texts[0]},
                                             {"Message", texts[1]},
                                             {"Resource", texts[2]},
                                             {"RequestId", texts[3]}});
  const cav::base::Error written = s3io::NewRespError(http::Response{403, "", {}, doc, ""});
  const s3io::RespError& w = ErrorOf(written);
  const std::string message = AsRead(texts[1]);
  if (w.code != http::CapReplyText(AsRead(texts[0])) ||
      w.message != (message.empty() ? std::string("HTTP 403") : http::CapReplyText(message)) ||
      w.resource != http::CapReplyText(AsRead(texts[2])) || w.requestID != http::CapReplyText(AsRead(texts[3]))) {
    Fail("an error document read otherwise than written", doc);
  }
  auto initiated = s3io::InitiatedUploadId(
      Document("InitiateMultipartUploadResult", {{"Bucket", "b"}, {"Key", "k"}, {"UploadId", texts[4]}}));
  const std::string wantId = AsRead(texts[4]);
  if (wantId.empty() ? initiated.ok() : (!initiated.ok() || *initiated != wantId)) {
    Fail("an upload id read otherwise than written", texts[4]);
  }
  const std::string completion =
      Document("CompleteMultipartUploadResult", {{"Location", "l"}, {"ETag", texts[5]}, {"Code", texts[0]}});
  s3io::CompletionReply c = s3io::ReadCompletionReply(completion);
  if (!c.unreadable.empty() || c.etag != http::CapReplyText(AsRead(texts[5])) ||
      c.code != http::CapReplyText(AsRead(texts[0]))) {
    Fail("a completion read otherwise than written", completion);
  }
  return 0;
}
