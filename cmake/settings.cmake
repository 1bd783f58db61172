# Checks the compiled-in settings when the tree is configured, so that a value that would build
# cleanly and then break the application (a site origin with a trailing slash gives pages the pattern
# "https://site//*", which no page matches) stops the configuration and names the variable.
# The generator checks them again when it runs.

function(varnelode_check_origin variable)
    set(value "${${variable}}")
    # A bare origin: scheme, lower-case host and an optional port; no user, path, query or slash.
    set(host "[a-z0-9]([a-z0-9-]*[a-z0-9])?(\\.[a-z0-9]([a-z0-9-]*[a-z0-9])?)*")
    if(NOT value MATCHES "^https?://${host}(:[1-9][0-9]?[0-9]?[0-9]?[0-9]?)?$")
        message(FATAL_ERROR "${variable} is \"${value}\": it must be a bare origin (a scheme, a host and an "
            "optional port, with no path, query or trailing slash), such as https://varnelode.com")
    endif()
endfunction()

function(varnelode_check_host_name variable)
    set(value "${${variable}}")
    set(label "[a-z0-9]([a-z0-9-]*[a-z0-9])?")
    string(LENGTH "${value}" length)
    if(NOT value MATCHES "^${label}(\\.${label})*$" OR length GREATER 253)
        message(FATAL_ERROR "${variable} is \"${value}\": it must be a host name in lower case, such as "
            "accounts.google.com")
    endif()
endfunction()

function(varnelode_check_application_id variable)
    set(value "${${variable}}")
    set(element "[A-Za-z_-][A-Za-z0-9_-]*")
    string(LENGTH "${value}" length)
    if(NOT value MATCHES "^${element}(\\.${element})+$" OR length GREATER 255)
        message(FATAL_ERROR "${variable} is \"${value}\": it must be a valid application id (two or more "
            "dot-separated elements of letters, digits, \"_\" and \"-\", none starting with a digit), such as "
            "com.varnelode.mac")
    endif()
endfunction()

varnelode_check_origin(VARNELODE_SITE_ORIGIN)
varnelode_check_origin(VARNELODE_DEV_ORIGIN)
varnelode_check_host_name(VARNELODE_IDP_HOST)
varnelode_check_application_id(VARNELODE_BUNDLE_ID)
