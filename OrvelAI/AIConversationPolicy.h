#pragma once
// The bounds of a conversation's context: how many stored messages go out whole, how many
// recent ones always go out word for word, and the hard caps of one turn's context.
namespace orvel {

struct AIConversationPolicy {
  static constexpr int summaryThreshold = 20;
  static constexpr int recentWindow = 8;
  static constexpr int contextMessageHardCap = 64;
  static constexpr int contextByteHardCap = 262144;
};

}  // namespace orvel
