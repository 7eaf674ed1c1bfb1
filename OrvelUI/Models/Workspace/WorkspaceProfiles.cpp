// The connection list: grouping and ordering, saving with secrets, duplicating with a
// background copy of the secrets, deleting, and reordering within a group.
#include <algorithm>
#include <future>

#include "OrvelPlatform/MainActor.h"
#include "OrvelPlatform/Task.h"
#include "OrvelPlatform/Unicode.h"
#include "OrvelUI/Models/Workspace/WorkspaceConnection.h"

namespace orvel {
namespace {

using SecretKind = KeychainService::SecretKind;

// Unicode scalar values one by one after canonical composition.
bool codePointsLess(const std::string& a, const std::string& b) {
  auto x = unicode::toUTF16(unicode::nfc(a)), y = unicode::toUTF16(unicode::nfc(b));
  auto scalars = [](const std::u16string& s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
      char32_t c = s[i];
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size()) c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
      out.push_back(c);
    }
    return out;
  };
  return scalars(x) < scalars(y);
}

std::vector<ConnectionProfile> sortedByOrder(std::vector<ConnectionProfile> list) {
  std::stable_sort(list.begin(), list.end(),
                   [](const ConnectionProfile& a, const ConnectionProfile& b) { return a.sortOrder < b.sortOrder; });
  return list;
}

// Whether a session opened from `before` differs from one opened from `after`: its
// address, login, database, TLS, tunnel, engine, environment or history. The name, group
// and place in the list change nothing of it.
bool opensDifferently(const ConnectionProfile& before, const ConnectionProfile& after) {
  auto connectionOf = [](ConnectionProfile profile) {
    profile.name.clear();
    profile.groupName.reset();
    profile.sortOrder = 0;
    profile.createdAt = {};
    return profile;
  };
  return connectionOf(before) != connectionOf(after);
}

bool typesASecret(const ConnectionSecrets& secrets) {
  return secrets.dbPassword || secrets.sshPassword || secrets.sshPassphrase || secrets.elasticsearchAPIKey;
}

std::string describeStoreFailure(const std::exception& e) {
  if (auto s = dynamic_cast<const StoreError*>(&e)) return s->description();
  return e.what();
}

}  // namespace

void WorkspaceConnection::reloadProfiles() {
  if (!context_.store()) return;
  try {
    setOnChange(profiles_, context_.store()->allProfiles(), WorkspaceProperty::profiles);
  } catch (...) {
    // the list stays as it was
  }
}

std::vector<ConnectionGroup> WorkspaceConnection::connectionGroups() const {
  std::vector<ConnectionGroup> groups;
  for (const auto& profile : profiles_) {
    auto it = std::find_if(groups.begin(), groups.end(),
                           [&](const ConnectionGroup& g) { return g.name == profile.groupName; });
    if (it == groups.end()) {
      groups.push_back({profile.groupName, {}});
      it = groups.end() - 1;
    }
    it->profiles.push_back(profile);
  }
  for (auto& group : groups) group.profiles = sortedByOrder(std::move(group.profiles));
  std::stable_sort(groups.begin(), groups.end(), [](const ConnectionGroup& a, const ConnectionGroup& b) {
    return codePointsLess(a.name.value_or(""), b.name.value_or(""));
  });
  return groups;
}

void WorkspaceConnection::save(const ConnectionProfile& profile, const ConnectionSecrets& secrets, Done done) {
  save(profile, secrets, TextDone([done](std::optional<std::string>) {
         if (done) done();
       }));
}

void WorkspaceConnection::save(const ConnectionProfile& profile, const ConnectionSecrets& secrets, TextDone done) {
  // The open session follows its saved profile at once: a session opened from what the
  // profile said before (another database, production or not) is opened anew from what
  // it says now, so that what the window shows and what it asks agree with the profile.
  bool reopens = false;
  if (hasOpenSession() && activeProfileID_ == profile.id) {
    for (const auto& before : profiles_)
      if (before.id == profile.id) reopens = opensDifferently(before, profile) || typesASecret(secrets);
  }
  if (context_.store()) {
    try {
      context_.store()->save(profile);
    } catch (const std::exception& e) {
      auto failure = describeStoreFailure(e);
      setOnChange(storeError_, std::optional<std::string>(failure), WorkspaceProperty::storeError);
      if (done) done(failure);
      return;
    }
  }
  auto provider = context_.secrets();
  context_.offMain([this, provider, profile, secrets, done, reopens]() -> std::function<void()> {
    const std::pair<SecretKind, const std::optional<std::string>*> writes[] = {
        {SecretKind::database, &secrets.dbPassword},
        {SecretKind::ssh, &secrets.sshPassword},
        {SecretKind::sshPassphrase, &secrets.sshPassphrase},
        {SecretKind::elasticsearchAPIKey, &secrets.elasticsearchAPIKey},
    };
    std::optional<std::string> failure;
    for (const auto& [kind, secret] : writes) {
      if (*secret && !provider->saveProfilePassword(**secret, kind, profile.id, profile.name))
        failure = "The keyring did not store the " + KeychainService::secretName(kind) +
                  ": it is locked or refused access. Unlock your desktop's keyring and save again.";
    }
    return [this, profile, done, failure, reopens] {
      reloadProfiles();
      // Still the open profile (no other was connected meanwhile): closed, then opened
      // from what was saved; a failure to open leaves no session behind that was opened
      // from the old profile, and says why.
      if (!reopens || activeProfileID_ != profile.id) {
        if (done) done(failure);
        return;
      }
      disconnect();
      connect(profile, false);
      if (done) done(failure);
    };
  });
}

void WorkspaceConnection::duplicate(const ConnectionProfile& profile) {
  ConnectionProfile copy = profile;
  copy.id = Uuid::random();
  copy.name = profile.name + " copy";
  std::int64_t highest = 0;
  for (const auto& p : profiles_) highest = std::max(highest, p.sortOrder);
  copy.sortOrder = profiles_.empty() ? 1 : highest + 1;
  copy.createdAt = std::chrono::system_clock::now();
  if (context_.store()) {
    try {
      context_.store()->save(copy);
    } catch (const std::exception& e) {
      setOnChange(storeError_, std::optional<std::string>(describeStoreFailure(e)), WorkspaceProperty::storeError);
      return;
    }
  }
  reloadProfiles();

  auto provider = context_.secrets();
  auto copied = std::make_shared<std::promise<void>>();
  std::shared_future<void> finished = copied->get_future().share();
  Uuid source = profile.id, target = copy.id;
  auto weak = context_.weak(this);
  runDetached([provider, copied, source, target, weak, name = copy.name] {
    for (auto kind : allCases<SecretKind>()) {
      if (auto secret = provider->readPassword(kind, source)) provider->saveProfilePassword(*secret, kind, target, name);
    }
    copied->set_value();
    MainActor::post([weak, target] {
      if (auto self = weak.lock()) {
        self->pendingSecretClones_.erase(target);
        self->context_.changed.emit(WorkspaceProperty::pendingSecretClones);
      }
    });
  });
  pendingSecretClones_[target] = finished;
  context_.changed.emit(WorkspaceProperty::pendingSecretClones);
}

void WorkspaceConnection::deleteProfile(const ConnectionProfile& profile, Done done) {
  if (context_.store()) {
    try {
      context_.store()->deleteProfile(profile.id);
    } catch (const std::exception& e) {
      setOnChange(storeError_, std::optional<std::string>(describeStoreFailure(e)), WorkspaceProperty::storeError);
      if (done) done();
      return;
    }
  }
  auto provider = context_.secrets();
  Uuid id = profile.id;
  if (activeProfileID_ == id) disconnect();
  context_.offMain([this, provider, id, done]() -> std::function<void()> {
    provider->deleteSecrets(id);
    return [this, done] {
      reloadProfiles();
      if (done) done();
    };
  });
}

void WorkspaceConnection::moveProfiles(const std::optional<std::string>& group, const std::set<std::size_t>& from,
                                      std::size_t to) {
  std::vector<ConnectionProfile> members;
  for (const auto& p : profiles_) {
    if (p.groupName == group) members.push_back(p);
  }
  members = sortedByOrder(std::move(members));
  std::vector<ConnectionProfile> moved, kept;
  std::size_t insertAt = 0;
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (from.count(i)) {
      moved.push_back(members[i]);
    } else {
      if (i < to) ++insertAt;
      kept.push_back(members[i]);
    }
  }
  kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(std::min(insertAt, kept.size())), moved.begin(), moved.end());
  if (context_.store()) {
    for (std::size_t i = 0; i < kept.size(); ++i) {
      kept[i].sortOrder = static_cast<std::int64_t>(i);
      try {
        context_.store()->save(kept[i]);
      } catch (...) {
        // the others are still saved
      }
    }
  }
  reloadProfiles();
}

}  // namespace orvel
