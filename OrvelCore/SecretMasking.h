#pragma once
// Statements that create or change an account carry its password as a string literal:
// CREATE USER … IDENTIFIED BY '…', CREATE ROLE … PASSWORD '…', CREATE LOGIN … WITH
// PASSWORD = N'…', ALTER USER/ROLE/LOGIN and SET PASSWORD alike. Only the statement that
// is sent holds the real text; the history, previews and alerts get it masked.
#include <string>
#include <string_view>

namespace orvel {

// The statement with the literal after IDENTIFIED BY or PASSWORD [=] replaced by eight
// bullets when it is an account statement; any other text comes back unchanged.
std::string maskedSecrets(std::string_view sql);

}  // namespace orvel
