#pragma once

#include <map>
#include <string>
#include <vector>

namespace quillet::service::orgs {

struct feature_definition {
    std::string key;
    std::string label;
    std::string category;
    std::string description;
    std::vector<std::string> dependencies;
};

// Every workspace feature an organisation can switch, in display order. A feature depends only on
// features listed before it, so one pass in this order settles every effective value.
const std::vector<feature_definition>& feature_catalogue();
bool is_feature_key(const std::string& key);

// Where a feature stands for one organisation: chosen (`org_enabled`), and effective only when
// chosen and every required feature is effective; `blocked_by` names the required features that
// are not.
struct feature_state {
    bool org_enabled = true;
    bool enabled = true;
    std::vector<std::string> blocked_by;
};

// Every feature's state from the organisation's own choices (missing keys count as on).
std::map<std::string, feature_state> feature_states(const std::map<std::string, bool>& choices);
bool feature_effective(const std::map<std::string, bool>& choices, const std::string& key);

} // namespace quillet::service::orgs
