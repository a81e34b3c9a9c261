#pragma once

#include <filesystem>
#include <string>
#include <variant>

namespace norva::config {

// Why loading the service configuration failed. Owns its payload; every kind
// has one fixed English message (`message`).
class ConfigError {
 public:
  struct CreateDir {
    std::filesystem::path path;
    std::string error;  // operating-system error text
  };
  struct InvalidBind {
    std::string value;
  };
  struct InvalidHost {
    std::string value;
  };
  struct InvalidPort {
    std::string value;
  };
  struct InvalidLogLevel {
    std::string value;
  };
  struct InvalidReasoningMode {
    std::string value;
  };
  struct InvalidBool {
    std::string name;
    std::string value;
  };
  struct ReadFile {
    std::filesystem::path path;
    std::string error;  // operating-system error text
  };
  struct ParseFile {
    std::filesystem::path path;  // or the label of the built-in text
    std::string error;           // the TOML reader's text, may span lines
  };
  using Kind = std::variant<CreateDir, InvalidBind, InvalidHost, InvalidPort, InvalidLogLevel,
                            InvalidReasoningMode, InvalidBool, ReadFile, ParseFile>;

  ConfigError(Kind kind) : kind_(std::move(kind)) {}  // NOLINT: implicit by design

  // The kind with its payload.
  const Kind& kind() const { return kind_; }

  // The English message of the kind with its payload in place of each {}:
  // texts as they are, paths in display form; nothing is appended.
  std::string message() const;

 private:
  Kind kind_;
};

}  // namespace norva::config
