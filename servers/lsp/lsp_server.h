// The language server: the protocol's life cycle (initialize, shutdown,
// exit), the open documents with full-text sync, diagnostics pushed on every
// change, and the requests of the features.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "servers/jsonrpc/dispatcher.h"
#include "servers/lsp/document.h"

namespace decmach::servers {

class LspServer : public FrameHandler {
 public:
  explicit LspServer(ByteWriter& output);

  void onFrame(const Frame& frame) override { dispatcher_.dispatch(frame); }
  void onInputClosed(bool truncated) override;
  bool done() const override { return exited_; }

  // The process's exit status: 0 after shutdown and exit, or when the input
  // ended; 1 for an exit without a shutdown first, as the protocol asks.
  int exitStatus() const { return status_; }

 private:
  void registerMethods();
  json initialize(const json& params);
  void open(const json& params);
  void change(const json& params);
  void close(const json& params);
  const Document& document(const json& params) const;
  void publish(const Document& document);
  void refreshInlayHints();

  MessageWriter out_;
  Dispatcher dispatcher_;
  std::map<std::string, std::unique_ptr<Document>, std::less<>> documents_;
  PositionEncoding encoding_ = PositionEncoding::Utf16;
  std::string rootPath_;       // the workspace's folder, when the client named one
  std::string profileReport_;  // a profile's JSON report, for execution counts
  bool showCounts_ = false;
  bool refreshSupport_ = false;  // the client takes workspace/inlayHint/refresh
  std::uint64_t refreshes_ = 0;
  bool initialized_ = false;
  bool shutDown_ = false;
  bool exited_ = false;
  int status_ = 0;
};

}  // namespace decmach::servers
