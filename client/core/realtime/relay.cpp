#include "client/core/realtime/relay.hpp"
#include "client/shared/json_fields.hpp"

#include <deque>
#include <vector>

namespace qm::realtime {

namespace {

// Frames wait here between the channel's thread and the page's worker.
class EventStream : public http::BodyStream {
 public:
  EventStream(Relay& relay, std::string profile) : relay_(relay), profile_(std::move(profile)) {}
  ~EventStream() override {
    if (id_) relay_.unsubscribe(profile_, id_);
  }
  void attach(int id) { id_ = id; }
  void push(std::string frame) {
    {
      std::lock_guard lock(mutex_);
      if (queue_.size() >= 256) queue_.pop_front();  // a page that stopped reading loses the oldest
      queue_.push_back(std::move(frame));
    }
    ready_.notify_one();
  }
  std::optional<std::string> pull(std::chrono::milliseconds wait) override {
    auto until = std::chrono::steady_clock::now() + wait;
    std::unique_lock lock(mutex_);
    while (queue_.empty()) {
      if (relay_.streamsClosed()) return std::nullopt;
      auto now = std::chrono::steady_clock::now();
      if (now >= until) return std::string();
      ready_.wait_for(lock, std::min<std::chrono::steady_clock::duration>(until - now, std::chrono::milliseconds(250)));
    }
    auto frame = std::move(queue_.front());
    queue_.pop_front();
    return frame;
  }

 private:
  Relay& relay_;
  std::string profile_;
  int id_ = 0;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::string> queue_;
};

}  // namespace

std::shared_ptr<http::BodyStream> Relay::openStream(const std::string& profile) {
  auto stream = std::make_shared<EventStream>(*this, profile);
  std::weak_ptr<EventStream> weak = stream;
  stream->attach(subscribe(profile, [weak](const PageEvent& event) {
    if (auto s = weak.lock()) s->push(sseFrame(event));
  }));
  return stream;
}

void Relay::closeStreams() {
  streamsClosed_ = true;
}

std::optional<PageEvent> pageEventFor(const nlohmann::json& message, const std::string& employeeId) {
  if (!message.is_object()) return std::nullopt;
  auto type = message.value("type", std::string());
  if (type == "whatsapp_message") {
    auto data = message.find("data");
    return PageEvent{"qm-whatsapp-realtime", data != message.end() && !data->is_null() ? *data : message};
  }
  if (type == "chat_message" || type == "chat_typing") {
    auto receiver = message.find("receiver_id");
    if (receiver == message.end() || employeeId.empty() || textOf(*receiver) != employeeId) return std::nullopt;
    return PageEvent{type == "chat_message" ? "qm-chat-realtime" : "qm-chat-typing", message};
  }
  return std::nullopt;
}

std::string sseFrame(const PageEvent& event) {
  return "event: " + event.name +
         "\ndata: " + event.detail.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n\n";
}

Relay::Relay(std::chrono::milliseconds grace) : grace_(grace) {
  factory_ = [](ChannelTarget target, Channel::OnMessage onMessage) {
    return std::make_unique<Channel>(std::move(target), std::move(onMessage));
  };
  sweeper_ = std::thread([this] {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      wake_.wait_for(lock, std::min<std::chrono::milliseconds>(grace_, std::chrono::seconds(5)));
      if (stopping_) break;
      lock.unlock();
      sweep();
      lock.lock();
    }
  });
}

Relay::~Relay() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  sweeper_.join();
  std::map<std::string, Entry, std::less<>> entries;
  {
    std::lock_guard lock(mutex_);
    entries.swap(entries_);
  }
  // Channels are closed outside the lock: their threads may be delivering.
}

void Relay::sweep() {
  std::vector<std::unique_ptr<Channel>> closing;
  {
    std::lock_guard lock(mutex_);
    auto now = std::chrono::steady_clock::now();
    for (auto& [_, entry] : entries_)
      if (entry.channel && entry.listeners.empty() && entry.idleSince && now - *entry.idleSince >= grace_)
        closing.push_back(std::move(entry.channel));
  }
}

void Relay::follow(const std::string& profile, const ChannelTarget& target) {
  if (target.url.empty() || target.token.empty() || target.loc.empty()) {
    stop(profile);
    return;
  }
  std::unique_ptr<Channel> old;
  std::lock_guard lock(mutex_);
  auto& entry = entries_[profile];
  if (entry.listeners.empty() && !entry.idleSince) entry.idleSince = std::chrono::steady_clock::now();
  if (entry.channel && entry.channel->target() == target) return;
  old = std::move(entry.channel);
  entry.channel = factory_(target, [this, profile, employeeId = target.employeeId](const nlohmann::json& message) {
    deliver(profile, employeeId, message);
  });
}

void Relay::stop(const std::string& profile) {
  std::unique_ptr<Channel> old;
  std::lock_guard lock(mutex_);
  if (auto it = entries_.find(profile); it != entries_.end()) old = std::move(it->second.channel);
}

int Relay::subscribe(const std::string& profile, Listener listener) {
  std::lock_guard lock(mutex_);
  auto& entry = entries_[profile];
  entry.listeners.emplace(nextId_, std::move(listener));
  entry.idleSince.reset();
  return nextId_++;
}

void Relay::unsubscribe(const std::string& profile, int id) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(profile);
  if (it == entries_.end()) return;
  it->second.listeners.erase(id);
  if (it->second.listeners.empty()) it->second.idleSince = std::chrono::steady_clock::now();
}

bool Relay::send(const std::string& profile, const nlohmann::json& message) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(profile);
  if (it == entries_.end() || !it->second.channel) return false;
  it->second.channel->send(message);
  return true;
}

bool Relay::ready(const std::string& profile) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(profile);
  return it != entries_.end() && it->second.channel && it->second.channel->ready();
}

void Relay::deliver(const std::string& profile, const std::string& employeeId, const nlohmann::json& message) {
  auto event = pageEventFor(message, employeeId);
  if (!event) return;
  std::vector<Listener> listeners;
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(profile);
    if (it == entries_.end()) return;
    for (const auto& [_, l] : it->second.listeners) listeners.push_back(l);
  }
  for (const auto& l : listeners) l(*event);
}

}  // namespace qm::realtime
