/*
 * Makes Instances from explicit values, the environment or configuration files, and hands out
 * connectors over them. The environment and file routes both end in NewInstance, which checks the
 * address and the token, and they add the name afterwards. GetAvailableInstances gathers what can
 * be made by either route and drops the failures.
 */
#include "cartavokit/instance.h"

#include <dirent.h>

#include <algorithm>

#include "base/bounded_client.h"
#include "base/url.h"
#include "cartavokit/configuration.h"
#include "cartavokit/connector/url.h"

namespace cav::cartavokit {

connector::RequesterPtr DefaultClient() {
  // Built on the first call and shared from then on; initialising a local static is thread-safe,
  // so concurrent first calls still make one client.
  static const connector::RequesterPtr client =
      std::make_shared<base::http::BoundedClient>(base::http::NewCurlClient(), [] {
        base::http::Bound bound;
        bound.limit = base::http::kRequestLimit;
        return bound;
      });
  return client;
}

connector::ConnectorPtr Instance::Connector() const {
  return connector::NewConnectorWithClient(Host, AccessToken, UserAgent, Client ? Client : DefaultClient());
}

base::Result<Instance> NewInstance(const std::string& server, const std::string& token,
                                   const std::string& agent) {
  auto url = connector::Url::Parse(server);
  if (!url.ok()) return url.error();
  // A refused address is named without any user name and password, however
  // little of it reads as a URL, and with its credential parameters masked.
  if (url->scheme.empty() || url->host.empty()) {
    return base::Errorf("parse {}: the API server must be an absolute URL with scheme and host",
                        Quote(connector::ShownServerAddress(server)));
  }
  // Any other scheme could never be spoken to; it fails here rather than in
  // every retried request.
  if (url->scheme != "http" && url->scheme != "https") {
    return base::Errorf("parse {}: the API server must use http or https, not {}",
                        Quote(connector::ShownServerAddress(server)), Quote(url->scheme));
  }
  CAV_RETURN_IF_ERROR(connector::CheckNoFragment(server));
  // Whatever its source (option, environment, file), a token goes into the
  // "Authorization" header, where a line break would start headers of its own.
  CAV_RETURN_IF_ERROR(CheckCredentialText("the access token", token));
  Instance i;
  i.Host = std::move(url).value();
  i.AccessToken = token;
  i.UserAgent = agent;
  return i;
}

base::Result<Instance> EnvInstance(const std::string& agent, base::Env& env) {
  std::string server = env.GetEnvOr("CARTAVO_API_SERVER");
  std::string token = env.GetEnvOr("CARTAVO_ACCESS_TOKEN");
  if (server.empty()) return base::Error::New("Missing CARTAVO_API_SERVER from environment");
  if (token.empty()) return base::Error::New("Missing CARTAVO_ACCESS_TOKEN from environment");
  CAV_ASSIGN_OR_RETURN(Instance i, NewInstance(server, token, agent));
  i.Name = "environment";
  return i;
}

base::Result<Instance> ConfigurationFile::Instance(const std::string& agent) const {
  CAV_ASSIGN_OR_RETURN(auto creds, Credentials());
  // The type is qualified because plain "Instance" names this member function here. The pair holds
  // the server first and the token second.
  CAV_ASSIGN_OR_RETURN(cartavokit::Instance i, NewInstance(creds.first, creds.second, agent));
  i.Name = Name;
  return i;
}

base::Result<Instance> ConfigInstance(const std::string& name, const std::string& agent,
                                      base::Env& env) {
  CAV_ASSIGN_OR_RETURN(ConfigurationFile f, OpenNamedConfigurationFile(name, env));
  return f.Instance(agent);
}

std::vector<Instance> GetAvailableInstances(const std::string& agent, base::Env& env) {
  std::vector<Instance> out;
  // An environment without a usable server and token is no error here; the list just starts with
  // the files.
  if (auto e = EnvInstance(agent, env); e.ok()) out.push_back(std::move(e).value());
  auto dir = GetConfigurationDirectory(env);
  if (dir.error) return out;
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.path.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      // The suffix alone decides: "prod.cfg" is taken, "prod.cfg.bak" is not.
      if (n.size() >= 4 && n.compare(n.size() - 4, 4, ".cfg") == 0) names.push_back(n);
    }
    ::closedir(d);
  }
  // readdir promises no order, so sorting is what keeps the result the same from run to run.
  std::sort(names.begin(), names.end());
  for (const auto& n : names) {
    auto f = OpenConfigurationFile(dir.path + "/" + n);
    // One bad file must not hide the others, so a failure to open it, or to make an instance of it
    // below, skips that file alone.
    if (!f.ok()) continue;
    auto i = f->Instance(agent);
    if (i.ok()) out.push_back(std::move(i).value());
  }
  return out;
}

}  // namespace cav::cartavokit
