// The diagnostics of a document: the assembler's errors and warnings, the
// first kDiagnosticsShown of them and then one that says how many more there
// are (a file full of errors costs little to publish at every keystroke).
#include "servers/lsp/features.h"

namespace decmach::servers {

json diagnosticJson(const Document& document, const SourceDiagnostic& d) {
  return {{"range", document.range(d.span)},
          {"severity", static_cast<int>(d.severity)},
          {"source", "decmach"},
          {"message", d.message}};
}

json diagnosticsOf(const Document& document) {
  const std::vector<SourceDiagnostic>& all = document.index().diagnostics;
  json diagnostics = json::array();
  for (std::size_t i = 0; i < all.size() && i < kDiagnosticsShown; ++i)
    diagnostics.push_back(diagnosticJson(document, all[i]));
  if (all.size() > kDiagnosticsShown) {
    Severity worst = Severity::Warning;
    for (std::size_t i = kDiagnosticsShown; i < all.size(); ++i)
      if (all[i].severity == Severity::Error) worst = Severity::Error;
    const std::size_t more = all.size() - kDiagnosticsShown;
    diagnostics.push_back({{"range", document.range(all[kDiagnosticsShown].span)},
                           {"severity", static_cast<int>(worst)},
                           {"source", "decmach"},
                           {"message", std::to_string(more) + " more problem" + (more == 1 ? "" : "s") +
                                           " from here on are not shown (the first " +
                                           std::to_string(kDiagnosticsShown) + " are); run decmach-tools asm for all"}});
  }
  return diagnostics;
}

}  // namespace decmach::servers
