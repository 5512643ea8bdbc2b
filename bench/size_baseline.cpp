// The size baseline: a program that only writes one document with jsoncpp's
// StyledWriter, built and linked with the installer's own flags. jsoncpp
// reaches libstdc++'s streams and locales, so this is the smallest program
// that carries what the installer's event-count report needs.
#include <json/json.h>

#include <cstdio>

int main() {
    Json::Value event(Json::objectValue);
    event["pcid"] = "xxx";
    event["type"] = 103;
    Json::StyledWriter writer;
    const std::string text = writer.write(event);
    fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}
