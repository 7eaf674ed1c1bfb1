/*
 * Reads, writes and deletes the secret of a service name through libsecret's blocking calls.
 * Lookup, store and clear share one schema and build their attributes the same way, so they
 * address the same items, and their errors end in fail, which throws. Storing first searches, then
 * either updates the first item found and deletes the others, or creates a new item.
 */
#include "OrvelStore/SecretStore.h"

#include <libsecret/secret.h>

namespace orvel::secretstore {

namespace {

// Matches items by `service` only, whoever created them (secret-tool, another version).
const SecretSchema* schema() {
  static const SecretSchema s = {"dev.dizuvad.Secret",
                                 SECRET_SCHEMA_DONT_MATCH_NAME,
                                 {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

// Takes ownership of error. The message is copied out before the error is freed, and a null error
// is reported as "unknown error".
[[noreturn]] void fail(GError* error, const char* what) {
  std::string message = std::string(what) + ": " + (error && error->message ? error->message : "unknown error");
  if (error) g_error_free(error);
  throw SecretStoreError(message);
}

// The table frees its keys and values with g_free, hence the g_strdup copies. The destructor
// releases it also when fail throws.
struct Attributes {
  GHashTable* table;
  explicit Attributes(const std::string& service)
      : table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free)) {
    g_hash_table_insert(table, g_strdup("service"), g_strdup(service.c_str()));
  }
  ~Attributes() { g_hash_table_unref(table); }
};

}  // namespace

std::optional<std::string> lookup(const std::string& service) {
  GError* error = nullptr;
  Attributes attributes(service);
  gchar* secret = secret_password_lookupv_sync(schema(), attributes.table, nullptr, &error);
  // Checked before the null test below, because a null secret without an error means simply that
  // no item exists.
  if (error) fail(error, "Keychain lookup failed");
  if (!secret) return std::nullopt;
  std::string value(secret);
  secret_password_free(secret);  // clears the memory before freeing
  return value;
}

void store(const std::string& service, const std::string& label, const std::string& secret) {
  GError* error = nullptr;
  Attributes attributes(service);
  SecretService* secretService = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  if (!secretService) fail(error, "Keychain not available");
  // SECRET_SEARCH_ALL is needed to see duplicates and not just one match; SECRET_SEARCH_UNLOCK
  // asks for locked items to be unlocked.
  GList* items = secret_service_search_sync(secretService, schema(), attributes.table,
                                            static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK),
                                            nullptr, &error);
  if (error) {
    g_object_unref(secretService);
    fail(error, "Keychain search failed");
  }
  // The first failure turns this false and skips the later steps, while the releases still run
  // before fail throws. The secret may already be replaced when a label change or a deletion
  // fails, so an exception does not mean the old secret is still there.
  bool ok = true;
  if (items) {
    auto* item = static_cast<SecretItem*>(items->data);
    SecretValue* value = secret_value_new(secret.c_str(), -1, "text/plain");
    ok = secret_item_set_secret_sync(item, value, nullptr, &error);
    secret_value_unref(value);
    // A renamed profile renames its items, as keyring managers show them.
    gchar* shown = secret_item_get_label(item);
    // The label is written only when it differs, which spares a call on an ordinary secret change;
    // an item may have no label at all.
    if (ok && (!shown || label != shown)) ok = secret_item_set_label_sync(item, label.c_str(), nullptr, &error);
    g_free(shown);
    // One item per secret: a duplicate would make later reads ambiguous.
    for (GList* rest = items->next; ok && rest; rest = rest->next)
      ok = secret_item_delete_sync(static_cast<SecretItem*>(rest->data), nullptr, &error);
    // Drops the list and the reference held on each item, including those just deleted from the
    // keyring.
    g_list_free_full(items, g_object_unref);
  } else {
    ok = secret_password_storev_sync(schema(), attributes.table, SECRET_COLLECTION_DEFAULT, label.c_str(),
                                     secret.c_str(), nullptr, &error);
  }
  g_object_unref(secretService);
  if (!ok || error) fail(error, "Keychain write failed");
}

bool clear(const std::string& service) {
  GError* error = nullptr;
  Attributes attributes(service);
  gboolean deleted = secret_password_clearv_sync(schema(), attributes.table, nullptr, &error);
  // False without an error means nothing matched, so clearing an absent secret is not a failure.
  if (error) fail(error, "Keychain delete failed");
  return deleted;
}

}  // namespace orvel::secretstore
