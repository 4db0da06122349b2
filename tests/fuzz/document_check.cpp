// The workspace document check against its rule stated another way: a document passes
// exactly when it is not empty, at most 16 MiB and, after Unicode white space, starts
// with "{". Each refusal is a 400 with a message in valid UTF-8. Large documents are
// made by repeating the input, so the size limit is crossed too.

#include "workspace/document_check.hpp"
#include "fuzz/support/fuzz_support.hpp"
#include "text/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  using namespace quor;
  fuzz::Input in(data, size);
  const std::uint8_t repeat = in.byte();
  std::string doc(in.rest());
  // A high first byte asks for a document around the size limit: the input, then
  // padding to two bytes under the limit up to one over it.
  if (repeat >= 0xFC && !doc.empty())
    doc.resize(workspace::kMaxDocumentBytes - 2 + (repeat - 0xFC), ' ');

  for (auto use : {workspace::DocumentUse::Save, workspace::DocumentUse::Backup}) {
    auto r = workspace::checkDocument(doc, use);
    bool expected = !doc.empty() && doc.size() <= workspace::kMaxDocumentBytes &&
                    text::trimLeftSpace(doc).starts_with('{');
    fuzz::check(r.has_value() == expected, "the check follows its rule", doc.substr(0, 200));
    if (!r)
      fuzz::check(r.error().status == 400 && r.error().kind == ErrorKind::Invalid &&
                      text::isValidUTF8(r.error().message),
                  "a refusal is a 400 with a readable message");
  }
  return 0;
}
