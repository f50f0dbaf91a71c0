#pragma once
// Ed25519 signatures of catalogs (OpenSSL). A site's catalog.sig holds the raw 64-byte signature over
// the bytes of its catalog.json; the host holds the 32-byte public key, written as 64 hex digits.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace rh::content {

// The 32 bytes of a public key written as 64 hex digits (either case); nullopt for anything else.
std::optional<std::string> parsePublicKeyHex(std::string_view hex);

// True when `signature` (64 raw bytes) is a valid Ed25519 signature of `message` under `publicKey`
// (32 raw bytes).
bool verifyEd25519(std::string_view publicKey, std::string_view signature, std::string_view message);

// Signs `message` with the Ed25519 private key in the PEM file `keyFile` (as `openssl genpkey -algorithm
// ed25519` writes it). Returns the 64-byte signature, or nullopt with `error` set.
std::optional<std::string> signEd25519(const std::filesystem::path& keyFile, std::string_view message,
                                       std::string* error = nullptr);

// Makes a new Ed25519 key and writes it to `keyFile` as PEM, readable by its owner only. Returns its
// public key (64 hex digits), or nullopt with `error` set.
std::optional<std::string> generateEd25519Key(const std::filesystem::path& keyFile, std::string* error = nullptr);

// The public key (64 hex digits) of the private key in `keyFile`, or nullopt with `error` set.
std::optional<std::string> publicKeyHexOf(const std::filesystem::path& keyFile, std::string* error = nullptr);

}  // namespace rh::content
