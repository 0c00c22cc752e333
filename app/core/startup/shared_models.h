#pragma once

namespace kestro::account {
class UserModel;
}
namespace kestro::connection {
class NodeController;
}
namespace kestro::membership {
class AccessModel;
class StoreModel;
}  // namespace kestro::membership
namespace kestro::engagement {
class BookmarkStore;
}

namespace kestro::core {

// The change-notifying models every screen below the root shares, in the root's order.
// Each is made on first use and lives as long as its execution context.
struct SharedModels {
    account::UserModel* user = nullptr;
    connection::NodeController* nodes = nullptr;
    membership::StoreModel* store = nullptr;
    membership::AccessModel* access = nullptr;
    engagement::BookmarkStore* bookmarks = nullptr;
};

// The models of the calling execution context, made on the first call.
[[nodiscard]] const SharedModels& sharedModels();

}  // namespace kestro::core
