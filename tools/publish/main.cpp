// vantor-publish: turns release directories into an update server's tree.
// Exit status: 0 published, 1 failure, 2 bad input (nothing written).
#include "PublishError.h"
#include "PublishOptions.h"
#include "Publisher.h"

#include <exception>
#include <iostream>

int main(int argc, char** argv)
{
    using namespace Vantor::publish;
    try {
        const PublishOptions options = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
        if (options.help) {
            std::cout << usage();
            return 0;
        }
        publish(options, std::cout);
        return 0;
    } catch (const PublishError& error) {
        std::cerr << "vantor-publish: " << error.what() << std::endl;
        return error.exitStatus();
    } catch (const std::exception& error) {
        std::cerr << "vantor-publish: " << error.what() << std::endl;
        return PublishError::kFailure;
    }
}
