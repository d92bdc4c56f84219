// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A real HTTP server on 127.0.0.1 for the tests: records every request (method, raw target, headers,
// body) and answers every method with whatever the test sets.
class TestServer
{
public:
    struct Recorded {
        std::string method;
        std::string target;
        httplib::Headers headers; // names compared without case
        std::string body;
        std::string Header(const std::string& name) const
        {
            const auto it = headers.find(name);
            return it == headers.end() ? std::string() : it->second;
        }
    };

    struct Answer {
        int status = 200;
        std::string body;
        std::string contentType = "text/xml; charset=utf-8";
        std::string location;               // for redirects
        std::chrono::milliseconds delay{0}; // hold the answer back this long
        std::size_t streamBytes = 0;        // stream a body this large instead of `body`
        bool trickle = false;               // send `body` one byte a second
        std::vector<std::pair<std::string, std::string>> headers{}; // more headers (Retry-After)
        int times = 0; // for SetAnswerFor: given this many times, then the common answer again; 0 always
    };
    // Makes each answer from its request (a short link of its own for each long link).
    using Answerer = std::function<Answer(const Recorded& request)>;

    // A JSON answer with `status`.
    static Answer Json(const std::string& body, int status = 200)
    {
        Answer answer;
        answer.status = status;
        answer.body = body;
        answer.contentType = "application/json";
        return answer;
    }

    explicit TestServer(int port = 0)
    {
        auto handler = [this](const httplib::Request& request, httplib::Response& response) {
            Answer answer;
            {
                std::lock_guard lock(mutex_);
                targets_.push_back(request.target);
                // The server reads a multipart body into its parts: each is recorded as it was sent.
                std::string body = request.body;
                if (request.is_multipart_form_data())
                    for (const auto& [name, part] : request.files)
                        body += "name=\"" + name + "\"\r\n\r\n" + part.content + "\r\n";
                requests_.push_back({request.method, request.target, request.headers, body});
                answer = answerer_ ? answerer_(requests_.back()) : answer_;
                for (auto it = answersFor_.begin(); it != answersFor_.end(); ++it)
                    if (request.target.find(it->first) != std::string::npos ||
                        request.body.find(it->first) != std::string::npos) {
                        answer = it->second;
                        if (it->second.times > 0 && --it->second.times == 0) {
                            answersFor_.erase(it);
                            break;
                        }
                    }
            }
            for (const auto& [name, value] : answer.headers)
                response.set_header(name, value);
            if (answer.delay.count() > 0) {
                auto until = std::chrono::steady_clock::now() + answer.delay;
                while (!stopping_ && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            response.status = answer.status;
            if (!answer.location.empty())
                response.set_header("Location", answer.location);
            if (answer.streamBytes > 0) {
                response.set_content_provider(
                    answer.streamBytes, answer.contentType,
                    [this](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                        static const std::string chunk(64 * 1024, 'p');
                        const std::size_t n = std::min(length, chunk.size());
                        return !stopping_ &&
                               sink.write(offset == 0 ? "<r>" : chunk.data(), offset == 0 ? 3 : n);
                    });
            } else if (answer.trickle) {
                response.set_chunked_content_provider(
                    answer.contentType,
                    [this, body = answer.body](std::size_t offset, httplib::DataSink& sink) {
                        if (stopping_ || offset >= body.size()) {
                            sink.done();
                            return true;
                        }
                        for (int i = 0; i < 100 && !stopping_; ++i)
                            std::this_thread::sleep_for(std::chrono::milliseconds(10));
                        return sink.write(body.data() + offset, 1);
                    });
            } else {
                response.set_content(answer.body, answer.contentType.c_str());
            }
        };
        server_.Get(".*", handler);
        server_.Post(".*", handler);
        server_.Put(".*", handler);
        server_.Patch(".*", handler);
        server_.Delete(".*", handler);
        server_.set_keep_alive_max_count(100000);
        server_.set_keep_alive_timeout(60);
        // Headers and body go out in two writes; without this, Nagle and delayed ACKs add 40 ms a request.
        server_.set_tcp_nodelay(true);
        port_ = port ? (server_.bind_to_port("127.0.0.1", port) ? port : -1)
                     : server_.bind_to_any_port("127.0.0.1");
        if (port_ > 0)
            thread_ = std::thread([this] { server_.listen_after_bind(); });
        // stop() before the loop runs would be lost and the join below would wait forever.
        while (port_ > 0 && !server_.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    ~TestServer()
    {
        stopping_ = true;
        server_.stop();
        if (thread_.joinable())
            thread_.join();
    }

    bool IsListening() const { return port_ > 0; }
    int Port() const { return port_; }
    std::string BaseAddress() const { return "http://127.0.0.1:" + std::to_string(port_); }

    void SetAnswer(Answer answer)
    {
        std::lock_guard lock(mutex_);
        answer_ = std::move(answer);
    }
    void SetAnswerer(Answerer answerer)
    {
        std::lock_guard lock(mutex_);
        answerer_ = std::move(answerer);
    }
    // Requests whose target or body holds `marker` get `answer` instead of the common one (a failing
    // link among good ones).
    void SetAnswerFor(const std::string& marker, Answer answer)
    {
        std::lock_guard lock(mutex_);
        answersFor_[marker] = std::move(answer);
    }
    // Requests for `marker` are sent on to `location` (a short link's hop).
    void SetRedirectFor(const std::string& marker, const std::string& location, int status = 302)
    {
        Answer answer;
        answer.status = status;
        answer.location = location;
        SetAnswerFor(marker, answer);
    }
    void SetBody(const std::string& body, int status = 200)
    {
        Answer a;
        a.body = body;
        a.status = status;
        SetAnswer(a);
    }

    std::vector<std::string> Targets() const
    {
        std::lock_guard lock(mutex_);
        return targets_;
    }
    std::string LastTarget() const
    {
        std::lock_guard lock(mutex_);
        return targets_.empty() ? std::string() : targets_.back();
    }
    std::size_t RequestCount() const
    {
        std::lock_guard lock(mutex_);
        return targets_.size();
    }
    void ForgetAnswersFor()
    {
        std::lock_guard lock(mutex_);
        answersFor_.clear();
    }
    void ClearTargets()
    {
        std::lock_guard lock(mutex_);
        targets_.clear();
        requests_.clear();
    }
    std::vector<Recorded> Requests() const
    {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    httplib::Server server_;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::string> targets_;
    std::vector<Recorded> requests_;
    Answer answer_;
    Answerer answerer_;
    std::map<std::string, Answer> answersFor_;
    std::atomic<bool> stopping_{false};
    int port_ = -1;
};

// Answers shaped like the service's own.
inline std::string ServiceAnswer(const std::string& code, const std::string& text, const std::string& data)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<response><status_code>" + code +
           "</status_code><status_txt>" + text + "</status_txt>" + data + "</response>";
}

inline std::string SuccessAnswer(const std::string& shortLink = "http://bit.ly/dBPR4i")
{
    return ServiceAnswer("200", "OK",
                         "<data><url>" + shortLink +
                             "</url><hash>dBPR4i</hash><global_hash>1YUB9H</global_hash>"
                             "<long_url>http://www.test.com</long_url><new_hash>0</new_hash></data>");
}
