// The portal commands, each given the arguments after the command word and
// giving the process exit status.
#pragma once

#include <string>
#include <vector>

namespace korvel::portal {

int login_command(const std::vector<std::string>& args);
int logout_command(const std::vector<std::string>& args);
int whoami_command(const std::vector<std::string>& args);
int submit_command(const std::vector<std::string>& args);
int status_command(const std::vector<std::string>& args);
int runs_command(const std::vector<std::string>& args);
int sign_command(const std::vector<std::string>& args);

}  // namespace korvel::portal
